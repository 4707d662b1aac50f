/*
 * Answers a GET or HEAD by mapping the URL path to a file below root_ and sending either that file
 * or a packed copy lying beside it. A request's segments are first filtered as text, then resolved
 * through links and checked against the root, and only then is a file opened. Accept-Encoding
 * decides between the .br, .gz and plain bytes, while type and caching follow the unpacked name.
 * The only state is root_, set once by the constructor; files are read from disk again on each
 * request.
 */
#include "server/board/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "server/board/Answers.h"
#include "server/board/Router.h"

namespace kip::board {
namespace fs = std::filesystem;

namespace {

// A file is held in memory whole while it is answered, so a larger one is treated as if it were
// not there.
constexpr std::size_t kMaxFileBytes = 256u * 1024 * 1024;

bool endsWith(std::string_view text, std::string_view end) {
  // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the ending.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A segment a file name may have: no dot-only names, no hidden files, no control bytes or
// backslashes, which some systems read as separators.
bool plainSegment(const std::string& segment) {
  if (segment.empty() || segment.front() == '.') return false;
  return std::none_of(segment.begin(), segment.end(), [](char c) {
    // Where char is signed, the bytes of a UTF-8 name are negative and would pass for control
    // bytes without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '\\' || c == ':';
  });
}

// Compares whole path components, not characters: for the root /srv/web, /srv/web/a.js is inside
// and /srv/website/a.js is not. Both paths must be canonical already, since a ".." or a link is
// not resolved here.
bool within(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

// Whether the client takes this coding: named (or "*") with a weight above zero.
bool accepts(const std::string& header, std::string_view coding) {
  std::size_t at = 0;
  bool starred = false;
  // The bound is inclusive and the last item sets the position to size + 1, so an empty header
  // still makes one pass, matches nothing and gives false.
  while (at <= header.size()) {
    const auto comma = header.find(',', at);
    std::string item = header.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? header.size() + 1 : comma + 1;
    std::string name = item.substr(0, item.find(';'));
    std::erase_if(name, [](char c) { return c == ' ' || c == '\t'; });
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    bool refused = false;
    if (const auto q = item.find("q="); q != std::string::npos) {
      const std::string weight = item.substr(q + 2);
      // A weight made only of zeros, dots and blanks is zero: "q=0.000" refuses the coding, while
      // "q=0.5" has a 5 and accepts it.
      refused = weight.find_first_not_of("0. \t") == std::string::npos;
    }
    // An entry that names the coding settles it at once, wherever "*" stands: "*, br;q=0" refuses
    // br but accepts gzip through the star.
    if (name == coding) return !refused;
    if (name == "*") starred = !refused;
  }
  return starred;
}

struct OpenFile {
  std::string bytes;
  struct stat info {};
};

// A regular file read whole; nothing for anything else (a folder, a FIFO, a device).
std::optional<OpenFile> readRegular(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW fails if the
  // last component has become a link since the path was resolved.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  OpenFile file;
  // Asking the open descriptor rather than the path makes type, size and times belong to the very
  // file that is read below.
  if (fstat(fd, &file.info) != 0 || !S_ISREG(file.info.st_mode) ||
      static_cast<std::size_t>(file.info.st_size) > kMaxFileBytes) {
    close(fd);
    return std::nullopt;
  }
  file.bytes.resize(static_cast<std::size_t>(file.info.st_size));
  std::size_t got = 0;
  while (got < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  // The file may have shrunk since its size was taken; this cuts off the zero bytes that were
  // never filled.
  file.bytes.resize(got);
  return file;
}

}  // namespace

StaticFiles::StaticFiles(const fs::path& root) {
  std::error_code error;
  // Links in the root itself are resolved here, because serve compares it with canonical paths and
  // would otherwise find nothing inside it.
  root_ = fs::canonical(root, error);
  if (error || !fs::is_directory(root_, error))
    throw std::runtime_error("--web " + root.string() + ": not a folder we can read");
}

std::string StaticFiles::typeOf(const std::string& name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".data", "application/octet-stream"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The dot is part of each ending, so ".js" matches neither "a.mjs" nor "a.json" and the order of
  // the table does not matter. The match is case-sensitive.
  for (const auto& [extension, type] : kTypes)
    if (endsWith(name, extension)) return type;
  return "application/octet-stream";
}

std::string StaticFiles::cachingOf(const std::string& name) {
  // These names are tested before any hash is looked for, so "worker.3fa9c2d1.js" is still checked
  // each time.
  const bool entry = endsWith(name, ".html") || endsWith(name, ".webmanifest") || endsWith(name, "sw.js") ||
                     name.find("worker") != std::string::npos;
  if (!entry) {
    // "kip.3fa9c2d1.wasm": a run of 8 or more hex digits between dots names one content.
    std::size_t start = 0;
    while ((start = name.find('.', start)) != std::string::npos) {
      const auto end = name.find('.', start + 1);
      if (end == std::string::npos) break;
      const std::string_view part(name.data() + start + 1, end - start - 1);
      if (part.size() >= 8 && std::all_of(part.begin(), part.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return "public, max-age=31536000, immutable";
      // The closing dot also opens the next part, so in "a.b.3fa9c2d1.js" the hash is found on the
      // second pass. The text after the last dot is never tested.
      start = end;
    }
  }
  // Names that stay the same across versions are checked each time (answered 304 when
  // unchanged): the page, its worker and the game's files must never come from two versions.
  return "no-cache";
}

Response StaticFiles::serve(const Request& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    Response response = refusal(405, "method not allowed");
    response.headers.set("Allow", "GET, HEAD");
    return response;
  }
  std::vector<std::string> segments = pathSegments(request.path);
  // The bare "/" arrives as one empty segment and means the start page; an empty segment anywhere
  // else is refused by plainSegment.
  if (segments.size() == 1 && segments[0].empty()) segments[0] = "index.html";
  fs::path relative;
  for (const auto& segment : segments) {
    if (!plainSegment(segment)) return refusal(404, "no such file");
    relative /= segment;
  }
  std::error_code error;
  const fs::path wanted = fs::canonical(root_ / relative, error);
  // A symbolic link may point anywhere; only what resolves inside the folder is served.
  if (error || !within(root_, wanted)) return refusal(404, "no such file");
  const std::string name = wanted.filename().string();

  std::optional<OpenFile> file;
  std::string coding;
  const std::string acceptEncoding = request.headers.find("Accept-Encoding").value_or("");
  for (const char* candidate : {"br", "gzip"}) {
    if (!accepts(acceptEncoding, candidate)) continue;
    // The packed copy is looked for beside the resolved file and may be a link itself, so it is
    // checked against the root too. A missing one sets the error and the next coding is tried.
    const fs::path packed = fs::canonical(wanted.string() + (std::string_view(candidate) == "br" ? ".br" : ".gz"), error);
    if (error || !within(root_, packed)) continue;
    if ((file = readRegular(packed))) {
      coding = candidate;
      break;
    }
  }
  if (!file) file = readRegular(wanted);
  if (!file) return refusal(404, "no such file");

  Response response;
  // The size and time are those of the file actually read, and the coding is added so that packed
  // and plain forms never share a tag, as in "1200-1700000000-0-br".
  const std::string etag = "\"" + std::to_string(file->info.st_size) + "-" + std::to_string(file->info.st_mtim.tv_sec) +
                           "-" + std::to_string(file->info.st_mtim.tv_nsec) + (coding.empty() ? "" : "-" + coding) + "\"";
  response.headers.set("Content-Type", typeOf(name));
  response.headers.set("Cache-Control", cachingOf(name));
  response.headers.set("ETag", etag);
  // Sent with the plain form as well, so that a shared cache does not give one client's coding to
  // another that cannot read it.
  response.headers.set("Vary", "Accept-Encoding");
  response.headers.set("X-Content-Type-Options", "nosniff");
  if (!coding.empty()) response.headers.set("Content-Encoding", coding);
  if (request.headers.find("If-None-Match").value_or("") == etag) {
    response.status = 304;
    return response;
  }
  response.body = std::move(file->bytes);
  return response;
}

}  // namespace kip::board
