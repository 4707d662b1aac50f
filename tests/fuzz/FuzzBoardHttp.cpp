// Fuzz target: the bytes one client sends kip-board on one connection, read by the server's own
// parser and framing rules and answered by the routes in process (the API on a real SQLite store,
// the web files of a small folder, cross-origin answers for one allowed origin). Whatever comes,
// nothing crashes; a request the handler gets has one unambiguous framing and a path with no NUL;
// every answer has a real status, every refusal a JSON body with its reason; and no answer ever
// holds a byte of a file outside the web folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/board/BoardService.h"
#include "server/board/HttpServer.h"
#include "server/board/Site.h"
#include "server/board/SqliteStore.h"
#include "server/board/Tokens.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
namespace fs = std::filesystem;
using namespace kip::board;

constexpr const char* kSecret = "SECRET-BESIDE-THE-WEB-FOLDER";
// The seeds' token: player 1 posts with it.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct World {
  fs::path dir;
  std::unique_ptr<SqliteStore> store;
  std::unique_ptr<BoardService> service;
  std::unique_ptr<StaticFiles> files;
  std::unique_ptr<Site> site;
  ServerLimits limits;

  World() {
    std::string pattern = (fs::temp_directory_path() / "kip-fuzz-http-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    const fs::path web = dir / "web";
    fs::create_directories(web / "icons");
    std::ofstream(web / "index.html") << "<!doctype html>";
    std::ofstream(web / "kip.js") << "kip";
    std::ofstream(web / "kip.wasm.br") << "br";
    std::ofstream(web / "kip.wasm") << "wasm";
    std::ofstream(web / "icons" / "icon.png") << "png";
    std::ofstream(dir / "secret.txt") << kSecret;
    fs::create_symlink(dir / "secret.txt", web / "escape.txt");
    fs::create_symlink(dir, web / "up");
    store = std::make_unique<SqliteStore>(dir / "board.sqlite");
    store->addPlayer("Fuzz", tokenHash(kToken));
    ServiceSettings settings;
    settings.boards = {"KipWorldRanking001"};
    // Generous buckets, so long runs keep reaching the store rather than the limiter.
    settings.postsPerSecond = 1e9;
    settings.postBurst = 1e9;
    settings.signInsPerMinute = 1e9;
    settings.signInBurst = 1e9;
    service = std::make_unique<BoardService>(*store, settings);
    files = std::make_unique<StaticFiles>(web);
    site = std::make_unique<Site>(*service, CorsPolicy({"http://game.example"}), files.get());
    limits.maxBodyBytes = settings.maxBodyBytes;
  }
  ~World() {
    site.reset();
    service.reset();
    store.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

World& world() {
  static World instance;
  return instance;
}

void checkAnswer(const Request& request, const Response& response) {
  const std::string what = request.method + " " + request.path;
  if (response.status < 100 || response.status > 599) kipfuzz::broken("an answer has a real status", what);
  if (response.body.find(kSecret) != std::string::npos)
    kipfuzz::broken("nothing outside the web folder is served", what);
  const bool json = response.headers.find("Content-Type").value_or("") == "application/json";
  if (response.status >= 400) {
    if (!json) kipfuzz::broken("a refusal is JSON", what);
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_string())
      kipfuzz::broken("a refusal says why", what + ": " + response.body);
    kipfuzz::expectOneLine(body["error"].get<std::string>());
  } else if (json && !response.body.empty() && nlohmann::json::parse(response.body, nullptr, false).is_discarded()) {
    kipfuzz::broken("a JSON answer parses", what + ": " + response.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = parseRequests(bytes, w.limits, "127.0.0.1");
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const ParsedRequest& item = parsed[i];
    if (!item.request) {
      if (item.refusal != 400 && item.refusal != 413 && item.refusal != 431)
        kipfuzz::broken("a refused request gets 400, 413 or 431", std::to_string(item.refusal));
      if (i + 1 != parsed.size()) kipfuzz::broken("nothing is read after a refusal", std::string(bytes));
      continue;
    }
    const Request& request = *item.request;
    const auto& headers = request.headers;
    if (headers.count("Content-Length") > 1 || headers.count("Transfer-Encoding") > 1 ||
        (headers.count("Content-Length") && headers.count("Transfer-Encoding")))
      kipfuzz::broken("a request reaching the routes has one framing", std::string(bytes));
    if (request.path.find('\0') != std::string::npos) kipfuzz::broken("a path has no NUL", request.path);
    if (request.body.size() > w.limits.maxBodyBytes) kipfuzz::broken("a body is within the limit", request.path);
    checkAnswer(request, w.site->handle(request));
  }
  return 0;
}
