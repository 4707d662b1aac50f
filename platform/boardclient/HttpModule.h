#pragma once
// The HTTP requests of the board client, in a module of their own (libkip_http.so, HttpModule.cpp)
// that the game loads only when it talks to kip-board: cpp-httplib brings OpenSSL, zlib and
// Brotli, whose loading and starting would otherwise come before main in every run of the game,
// for the few that use --board. The module's face is plain C, so that nothing of either side's
// C++ crosses between them.
#include <cstddef>

extern "C" {

struct KipHttpClient;

// Writes what has arrived of an answer's body.
typedef void (*KipHttpSink)(void* context, const char* data, std::size_t size);

// A client of `url` ("http(s)://HOST[:PORT]"): connecting and each answer wait at most
// `timeoutMs`; with `keepAlive`, its requests share one connection.
typedef KipHttpClient* (*KipHttpOpen)(const char* url, long timeoutMs, int keepAlive);
typedef void (*KipHttpClose)(KipHttpClient* client);
// A GET (body null) or a POST of `body` as `contentType`, with `bearer` (may be null) as its
// Authorization token. The answer's status, its body to `sink`; 0 when no answer came.
typedef int (*KipHttpRequest)(KipHttpClient* client, const char* path, const char* bearer, const char* body,
                              std::size_t bodySize, const char* contentType, KipHttpSink sink, void* context);

}  // extern "C"

#define KIP_HTTP_OPEN "kip_http_open"
#define KIP_HTTP_CLOSE "kip_http_close"
#define KIP_HTTP_REQUEST "kip_http_request"
