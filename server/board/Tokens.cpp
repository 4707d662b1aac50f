/*
 * Makes player tokens, hashes them for keeping and compares the hashes. Tokens and hashes are both
 * lowercase hex text, so a hash made here can be compared byte for byte with a stored one.
 */
#include "server/board/Tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace kip::board {
namespace {

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: the byte 0x3f becomes "3f".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xf]);
  }
  return text;
}

}  // namespace

std::string newToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a token");
  return hex(bytes.data(), bytes.size());
}

// Hashes the token's text as given, not the bytes its hex digits stand for. A failed fetch is kept
// as null, so each later call throws too.
std::string tokenHash(std::string_view token) {
  // Fetched once: OpenSSL looks a digest named by EVP_sha256() up again, under a lock, on every
  // use, and every post hashes its token.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (kSha256 == nullptr || EVP_Digest(token.data(), token.size(), digest.data(), &length, kSha256, nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest.data(), length);
}

bool sameHash(std::string_view a, std::string_view b) {
  // The lengths are compared first because CRYPTO_memcmp reads the same count from both sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kip::board
