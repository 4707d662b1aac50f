#pragma once
// The address of the online leaderboard service, as --board takes it.
#include <string>

namespace app {

// Whether `url` is http://HOST[:PORT] (a name, an IPv4 address or a bracketed IPv6 one; a port
// from 1 to 65535; a single trailing slash is dropped, the rest is kept as given); otherwise sets
// `error`, one line naming the option.
bool checkBoardUrl(std::string& url, std::string& error);

}  // namespace app
