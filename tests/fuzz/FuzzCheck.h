#pragma once
// What every fuzz target shares: a check that stops the run loudly, in release builds too, so the
// driver (ours or libFuzzer) keeps the input that broke a promise.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kipfuzz {

[[noreturn]] inline void broken(const char* promise, const std::string& detail) {
  std::string shown;
  for (const unsigned char c : detail) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    shown += (c < 0x20 || c == 0x7f) ? std::string(hex) : std::string(1, static_cast<char>(c));
  }
  std::fprintf(stderr, "kip fuzz: broken promise: %s: %s\n", promise, shown.c_str());
  std::abort();
}

// The promise every error message of the game makes: one line a terminal shows as it is.
inline void expectOneLine(const std::string& message) {
  if (message.empty()) broken("an error says what is wrong", "empty message");
  for (const unsigned char c : message)
    if (c < 0x20 || c == 0x7f) broken("an error is one line of plain text", message);
}

}  // namespace kipfuzz
