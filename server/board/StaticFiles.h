#pragma once
// The web build's files, served by kip-board itself (--web DIR) so that one server gives the game
// and its board from one origin. GET and HEAD of regular files under the folder only: a path
// that would leave it (by "..", a symbolic link, an odd byte) is not found, whatever it names.
#include <filesystem>
#include <string>

#include "server/board/HttpMessage.h"

namespace kip::board {

class StaticFiles {
 public:
  // Throws std::runtime_error with a one-line reason when `root` is not a readable folder.
  explicit StaticFiles(const std::filesystem::path& root);

  Response serve(const Request& request) const;

  // The Content-Type for a file name, by its extension.
  static std::string typeOf(const std::string& name);
  // The Cache-Control for a file name: the page, the manifest and the service worker are
  // checked each time, so a new version is seen at once; a name that carries a content hash
  // never changes.
  static std::string cachingOf(const std::string& name);

 private:
  std::filesystem::path root_;  // canonical
};

}  // namespace kip::board
