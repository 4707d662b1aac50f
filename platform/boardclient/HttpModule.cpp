// libkip_http.so: the board client's requests through cpp-httplib (HttpModule.h).
#include "platform/boardclient/HttpModule.h"

#include <httplib.h>

#include <chrono>
#include <string>

extern "C" {

// Holds the C++ client behind the C face, where callers see only an opaque pointer.
struct KipHttpClient {
  explicit KipHttpClient(const char* url) : client(url) {}
  httplib::Client client;
};

// No exception may leave through the C interface, so a failed construction or setting comes back
// as null.
__attribute__((visibility("default"))) KipHttpClient* kip_http_open(const char* url, long timeoutMs, int keepAlive) {
  try {
    auto* c = new KipHttpClient(url);
    c->client.set_connection_timeout(std::chrono::milliseconds(timeoutMs));
    c->client.set_read_timeout(std::chrono::milliseconds(timeoutMs));
    if (keepAlive) {
      c->client.set_keep_alive(true);
      // Small requests then leave at once instead of waiting to be gathered into a larger packet.
      c->client.set_tcp_nodelay(true);
    }
    return c;
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) void kip_http_close(KipHttpClient* client) { delete client; }

__attribute__((visibility("default"))) int kip_http_request(KipHttpClient* client, const char* path,
                                                            const char* bearer, const char* body,
                                                            std::size_t bodySize, const char* contentType,
                                                            KipHttpSink sink, void* context) {
  try {
    httplib::Headers headers;
    if (bearer) headers.emplace("Authorization", std::string("Bearer ") + bearer);
    // The pointer decides, not the size: a non-null body of 0 bytes is still a POST.
    const auto result = body ? client->client.Post(path, headers, body, bodySize, contentType)
                             : client->client.Get(path, headers);
    if (!result) return 0;
    // Called once with the whole body, for error statuses such as 404 too; the bytes are gone once
    // this function returns.
    sink(context, result->body.data(), result->body.size());
    return result->status;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
