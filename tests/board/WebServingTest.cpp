// kip-board serving the web build (--web DIR) beside its API, and cross-origin calls only where
// --allow-origin names the page's origin.
#include <sys/stat.h>

#include <fstream>

#include "tests/board/BoardFixture.h"
#include "tests/board/RawHttp.h"

namespace kip::board::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The search runs on lowercased copies because header names ignore case, but the value is cut from
// the untouched head, so its own case survives. Lowering keeps every length, so an offset found in
// the copy fits the original. The leading line break and trailing colon make the whole name match,
// never a part of a longer one. The first match wins, and nullopt means the header is absent.
std::optional<std::string> headerOf(const RawResponse& response, const std::string& name) {
  std::string head = response.head, wanted = "\r\n" + name + ":";
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const auto at = lower(head).find(lower(wanted));
  if (at == std::string::npos) return std::nullopt;
  const auto start = head.find_first_not_of(' ', at + wanted.size());
  // An empty value gives "": start then stands on the line break itself, so end equals start. The
  // last header may have no line break after it, and then the value runs to the end of the head.
  const auto end = head.find("\r\n", start);
  return head.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One request on a connection of its own. The request line is put together by hand so that the
// target keeps its dots, doubled slashes and percent escapes as written. Each line in headers must
// end with its own line break, since the blank line that closes the head is added after them.
RawResponse exchange(int port, const std::string& method, const std::string& target,
                     const std::string& headers = "", const std::string& body = "") {
  RawConnection connection(port);
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: t\r\n" + headers;
  if (!body.empty()) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  connection.send(request + "\r\n" + body);
  auto response = connection.readResponse(3s);
  // No response within 3 s throws and so fails the test, which is how a service stuck on one file
  // shows up.
  if (!response) throw std::runtime_error(method + " " + target + ": no answer");
  return *response;
}

// SetUp builds a new site for each test but starts no service; the test calls start() with the
// options it is about.
class WebServing : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path& web = site_.path();
    write(web / "index.html", "<!doctype html><title>Kip</title>");
    write(web / "kip.js", "console.log('kip');");
    // The .gz and .br files hold marker text rather than compressed data, so the body alone tells
    // which file was served.
    write(web / "kip.js.gz", "GZ-OF-KIP-JS");
    // The length is given because the literal begins with a NUL byte; without it the string would
    // be empty.
    write(web / "kip.wasm", std::string("\0asm\1\0\0\0", 8));
    write(web / "kip.wasm.br", "BR-OF-KIP-WASM");
    write(web / "kip.wasm.gz", "GZ-OF-KIP-WASM");
    write(web / "kip.data", "DATA");
    write(web / "manifest.webmanifest", R"({"name":"Kip"})");
    write(web / "sw.js", "self.addEventListener('fetch', () => {});");
    write(web / "icons" / "icon-192.png", "\x89PNG-192");
    write(web / "kip.0123abcd.js", "hashed");
    write(web / "levels.json", "{}");
    write(outside_.path() / "secret.txt", "SECRET-OUTSIDE-THE-WEB-FOLDER");
    fs::create_symlink(outside_.path() / "secret.txt", web / "escape.txt");
    fs::create_symlink(outside_.path(), web / "out");
    fs::create_symlink(web / "kip.js", web / "alias.js");  // a link that stays inside is fine
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does. A service that opened it like a plain file would hang.
    ASSERT_EQ(mkfifo((web / "pipe.js").c_str(), 0600), 0);
    fs::create_directories(web / "folder");
  }
  // The database lies in data_, apart from the served folder, and is kept when one test calls
  // start() again.
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--db", (data_.path() / "board.sqlite").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server_ = std::make_unique<testkit::BoardServer>(arguments);
  }
  // Members are destroyed in reverse order, so server_ goes before the folders it uses. Keep it
  // last.
  testkit::TempDir site_, outside_, data_;
  std::unique_ptr<testkit::BoardServer> server_;
};

TEST_F(WebServing, ServesTheBuildsFilesWithTheirTypesCodingsAndCaching) {
  start({"--web", site_.path().string()});
  // The rows fix the choice of coding. br wins over gzip even when listed later, and "*" also
  // gives br, but "br;q=0, gzip" rules br out and gives gzip. kip.js has no .br file, so asking
  // for br alone gets the plain file without Content-Encoding. Only the name with a hash in it is
  // immutable; the others must be checked again.
  const struct {
    const char* target;
    std::string acceptEncoding;
    std::string body;
    const char* type;
    const char* coding;  // "" for none
    const char* caching;
  } cases[] = {
      {"/", "", "<!doctype html><title>Kip</title>", "text/html", "", "no-cache"},
      {"/index.html", "gzip, br", "<!doctype html><title>Kip</title>", "text/html", "", "no-cache"},
      {"/kip.js", "", "console.log('kip');", "text/javascript", "", "no-cache"},
      {"/kip.js", "gzip", "GZ-OF-KIP-JS", "text/javascript", "gzip", "no-cache"},
      {"/kip.js", "br", "console.log('kip');", "text/javascript", "", "no-cache"},
      {"/kip.wasm", "gzip, deflate, br", "BR-OF-KIP-WASM", "application/wasm", "br", "no-cache"},
      {"/kip.wasm", "br;q=0, gzip", "GZ-OF-KIP-WASM", "application/wasm", "gzip", "no-cache"},
      {"/kip.wasm", "identity", std::string("\0asm\1\0\0\0", 8), "application/wasm", "", "no-cache"},
      {"/kip.wasm", "*", "BR-OF-KIP-WASM", "application/wasm", "br", "no-cache"},
      {"/kip.data", "", "DATA", "application/octet-stream", "", "no-cache"},
      {"/levels.json", "", "{}", "application/json", "", "no-cache"},
      {"/manifest.webmanifest", "", R"({"name":"Kip"})", "application/manifest+json", "", "no-cache"},
      {"/sw.js", "", "self.addEventListener('fetch', () => {});", "text/javascript", "", "no-cache"},
      {"/icons/icon-192.png", "", "\x89PNG-192", "image/png", "", "no-cache"},
      {"/kip.0123abcd.js", "", "hashed", "text/javascript", "", "immutable"},
      {"/alias.js", "", "console.log('kip');", "text/javascript", "", "no-cache"},
      {"/kip%2Ejs", "", "console.log('kip');", "text/javascript", "", "no-cache"},
  };
  for (const auto& c : cases) {
    // An empty acceptEncoding leaves the header out altogether.
    const std::string headers = c.acceptEncoding.empty() ? "" : "Accept-Encoding: " + c.acceptEncoding + "\r\n";
    const RawResponse response = exchange(server_->port(), "GET", c.target, headers);
    const std::string what = std::string(c.target) + " [" + c.acceptEncoding + "]";
    ASSERT_EQ(response.status, 200) << what << "\n" << response.head;
    EXPECT_EQ(response.body, c.body) << what;
    // A prefix match, so a parameter such as a charset may follow the type.
    EXPECT_EQ(headerOf(response, "Content-Type").value_or("").rfind(c.type, 0), 0u) << what << "\n" << response.head;
    EXPECT_EQ(headerOf(response, "Content-Encoding").value_or(""), c.coding) << what;
    EXPECT_NE(headerOf(response, "Cache-Control").value_or("").find(c.caching), std::string::npos) << what;
    // Vary is expected on uncoded answers too, or a shared cache could hand a plain or coded copy
    // to a client that asked for the other.
    EXPECT_EQ(headerOf(response, "Vary").value_or(""), "Accept-Encoding") << what;
  }
  // HEAD tells the length and sends no body; an unchanged file is answered 304 by its tag.
  RawConnection connection(server_->port());
  // Both requests go out at once on one connection. Had HEAD sent the four bytes of DATA, they
  // would stand before the second status line.
  connection.send("HEAD /kip.data HTTP/1.1\r\nHost: t\r\n\r\nGET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n");
  const auto head = connection.readResponse(3s);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(headerOf(*head, "Content-Length"), "4");
  const auto next = connection.readResponse(3s);  // read right after the head: no body between
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_NE(next->body.find("\"ok\":true"), std::string::npos) << next->body;
  const RawResponse first = exchange(server_->port(), "GET", "/kip.js");
  const auto tag = headerOf(first, "ETag");
  ASSERT_TRUE(tag);
  EXPECT_EQ(exchange(server_->port(), "GET", "/kip.js", "If-None-Match: " + *tag + "\r\n").status, 304);
  // The text grows from 19 to 30 bytes, so the size changes even if both writes get the same
  // timestamp. The old kip.js.gz plays no part, as these requests send no Accept-Encoding.
  write(site_.path() / "kip.js", "console.log('kip, version 2');");
  const RawResponse changed = exchange(server_->port(), "GET", "/kip.js", "If-None-Match: " + *tag + "\r\n");
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "console.log('kip, version 2');");
  // The API is served beside the files.
  EXPECT_EQ(exchange(server_->port(), "GET", "/v1/health").status, 200);
  EXPECT_EQ(exchange(server_->port(), "POST", "/v1/players", "", R"({"name":"Ada"})").status, 201);
}

TEST_F(WebServing, NeverServesAnythingOutsideTheFolder) {
  start({"--web", site_.path().string()});
  // Some of these name files that exist, such as /./index.html and /icons//icon-192.png: an untidy
  // path is refused, not tidied. The paths of /escape.txt and /out/secret.txt stay inside the
  // folder as text, and only following the links shows that they leave it. In /kip.js%00.png a
  // decoded NUL would cut a C string down to kip.js.
  const char* targets[] = {
      "/../secret.txt", "/%2e%2e/secret.txt", "/icons/../../secret.txt", "/icons/%2e%2e/%2e%2e/secret.txt",
      "/%2e%2e%2fsecret.txt", "/escape.txt", "/out/secret.txt", "/out", "/kip.js%00.png", "/%00",
      "/kip.js%", "/kip.js%zz", "//etc/passwd", "/icons//icon-192.png", "/.%2e/secret.txt", "/..%5csecret.txt",
      "/pipe.js", "/folder", "/folder/", "/icons/", "/no-such-file.js", "/index.html/", "/./index.html",
  };
  for (const char* target : targets) {
    const RawResponse response = exchange(server_->port(), "GET", target);
    EXPECT_TRUE(response.status == 404 || response.status == 400) << target << ": " << response.status;
    EXPECT_EQ(response.body.find("SECRET"), std::string::npos) << target;
  }
  // Only reading: nothing is written or removed through the file side.
  EXPECT_EQ(exchange(server_->port(), "POST", "/index.html", "", "{}").status, 405);
  EXPECT_TRUE(fs::exists(site_.path() / "index.html"));
  // A FIFO did not hold up the service.
  EXPECT_EQ(exchange(server_->port(), "GET", "/").status, 200);
}

TEST_F(WebServing, WithoutTheOptionNoFileIsServed) {
  start();
  // The file does exist in site_, so the 404 comes from the missing --web.
  const RawResponse response = exchange(server_->port(), "GET", "/index.html");
  EXPECT_EQ(response.status, 404);
  EXPECT_NE(response.body.find("no such resource"), std::string::npos);
}

TEST_F(WebServing, CrossOriginCallsOnlyFromTheNamedOrigins) {
  const std::string allowed = "http://game.example:8080", other = "https://evil.example";
  const std::string preflight = "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: authorization, content-type\r\n";
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string origin;
    bool permitted;
  } cases[] = {
      {"no option, any origin", {}, allowed, false},
      {"named origin", {"--allow-origin", allowed}, allowed, true},
      {"named among others", {"--allow-origin", "https://a.example", "--allow-origin", allowed}, allowed, true},
      {"another origin", {"--allow-origin", allowed}, other, false},
      {"the same host on another port", {"--allow-origin", allowed}, "http://game.example:8081", false},
      {"the same host by another scheme", {"--allow-origin", allowed}, "https://game.example:8080", false},
  };
  for (const auto& c : cases) {
    start(c.options);
    const std::string origin = "Origin: " + c.origin + "\r\n";
    // The preflight a browser sends before a cross-origin POST with an Authorization header or a
    // JSON body.
    const RawResponse pre = exchange(server_->port(), "OPTIONS", "/v1/players", origin + preflight);
    const RawResponse health = exchange(server_->port(), "GET", "/v1/health", origin);
    // All the cases share one database, so Ada signs in again in each and must get 201 every time.
    const RawResponse signIn = exchange(server_->port(), "POST", "/v1/players", origin, R"({"name":"Ada"})");
    if (c.permitted) {
      EXPECT_EQ(pre.status, 204) << c.what;
      EXPECT_EQ(headerOf(pre, "Access-Control-Allow-Origin"), c.origin) << c.what;
      EXPECT_NE(headerOf(pre, "Access-Control-Allow-Methods").value_or("").find("POST"), std::string::npos) << c.what;
      const std::string allowedHeaders = headerOf(pre, "Access-Control-Allow-Headers").value_or("");
      // This search minds case, and the preflight asked in lowercase, so echoing the requested
      // names back would not pass.
      EXPECT_NE(allowedHeaders.find("Authorization"), std::string::npos) << c.what;
      EXPECT_NE(allowedHeaders.find("Content-Type"), std::string::npos) << c.what;
      EXPECT_EQ(headerOf(health, "Access-Control-Allow-Origin"), c.origin) << c.what;
      EXPECT_EQ(headerOf(signIn, "Access-Control-Allow-Origin"), c.origin) << c.what;
    } else {
      EXPECT_EQ(pre.status, 403) << c.what;
      for (const RawResponse* response : {&pre, &health, &signIn})
        EXPECT_FALSE(headerOf(*response, "Access-Control-Allow-Origin")) << c.what << "\n" << response->head;
    }
    // The answer itself is the same either way; only the browser's permission differs.
    EXPECT_EQ(health.status, 200) << c.what;
    EXPECT_EQ(signIn.status, 201) << c.what;
    // The next start() constructs the new server before the old one is released, so without this
    // stop two processes would have the same database open.
    server_->stop();
  }
}

}  // namespace
}  // namespace kip::board::test
