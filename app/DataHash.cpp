#include "app/DataHash.h"

#include <algorithm>
#include <vector>

#include "app/Recording.h"
#include "platform/core/WholeFile.h"

namespace app {

std::string dataHash(const std::filesystem::path& assets, std::string& error) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;  // relative to assets/, with '/' between folders
  std::error_code ec;
  for (const char* folder : {"scenes", "templates"}) {
    for (fs::recursive_directory_iterator it(assets / folder, ec), end; !ec && it != end; it.increment(ec))
      // Named by the path the listing took, not by resolving each file on the disk (fs::relative
      // looks up every folder of both paths, which is most of this hash's time on the web).
      if (it->is_regular_file(ec)) names.push_back((fs::path(folder) / it->path().lexically_relative(assets / folder)).generic_string());
    if (ec) {
      error = (assets / folder).string() + ": cannot list the game's data (" + ec.message() + ")";
      return {};
    }
  }
  // By name, so that the order a folder lists its files in does not matter.
  std::sort(names.begin(), names.end());
  std::uint64_t h = kHashStart;
  for (const std::string& name : names) {
    const std::optional<std::string> content = kip::readWholeFile(assets / name);
    if (!content) {
      error = (assets / name).string() + ": cannot read";
      return {};
    }
    const std::string& bytes = *content;
    h = hashMore(h, name + '\n' + std::to_string(bytes.size()) + '\n');
    h = hashMore(h, bytes);
  }
  return hashText(h);
}

}  // namespace app
