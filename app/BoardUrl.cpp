/*
 * Takes the --board address apart by hand, scheme, then host, then port, and stops at the first
 * part that does not fit. The caller's string is written only after every check has passed, so the
 * message of a refusal can still quote it.
 */
#include "app/BoardUrl.h"

#include <algorithm>
#include <string_view>

namespace app {

bool checkBoardUrl(std::string& url, std::string& error) {
  const auto bad = [&](const char* why) {
    std::string shown = url;  // the message stays one line
    for (char& c : shown)
      if (c < 0x20 || c == 0x7f) c = '?';
    error = "--board: expected http://HOST[:PORT], got \"" + shown + "\" (" + why + ")";
    return false;
  };
  constexpr std::string_view scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return bad("only http:// is spoken");
  std::string rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();  // as a browser would show it
  if (rest.find_first_of("/?#@") != std::string::npos) return bad("no path, query or user part");
  const bool bracketed = !rest.empty() && rest.front() == '[';
  // Without brackets the first colon ends the host, so a bare "::1" gives an empty host and is
  // refused.
  const auto hostEnd = bracketed ? rest.find(']') : rest.find(':');
  if (bracketed && hostEnd == std::string::npos) return bad("no closing ]");
  const std::string host = bracketed ? rest.substr(1, hostEnd - 1) : rest.substr(0, hostEnd);
  // Keeps the colon: "[::1]:80" gives ":80", and an address without a port gives an empty text.
  const std::string after = hostEnd == std::string::npos ? "" : rest.substr(hostEnd + (bracketed ? 1 : 0));
  if (bracketed) {
    if (host.find(':') == std::string::npos || host.find_first_not_of("0123456789abcdefABCDEF:") != std::string::npos)
      return bad("not an IPv6 address");
  } else {
    // Labels of letters, digits and inner hyphens; a name of digits only is an IPv4 address.
    if (host.empty() || host.size() > 253) return bad("no host");
    int labels = 0;
    bool digitsOnly = true, octets = true;
    // The <= gives a trailing dot one more pass, whose empty label is refused.
    for (std::size_t start = 0; start <= host.size(); ++labels) {
      const std::size_t end = std::min(host.find('.', start), host.size());
      const std::string label = host.substr(start, end - start);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
          label.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos)
        return bad("not a host name");
      // The length test comes before stoi, which would throw on a long run of digits.
      if (label.find_first_not_of("0123456789") != std::string::npos) digitsOnly = false;
      else if (label.size() > 3 || std::stoi(label) > 255) octets = false;
      start = end + 1;
    }
    // "1.2.3" fails here, while "1.2.3a" passes as a name.
    if (digitsOnly && (labels != 4 || !octets)) return bad("not an IPv4 address");
  }
  if (!after.empty()) {
    const std::string port = after.substr(1);
    // At most five digits reach stoi, which keeps it in range.
    if (after.front() != ':' || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 || std::stoi(port) > 65535)
      return bad("a port from 1 to 65535");
  }
  url = std::string(scheme) + rest;
  return true;
}

}  // namespace app
