#pragma once
// Emscripten's libc++ (14) reads and writes integers with std::from_chars and std::to_chars, but
// not floating-point numbers, which the sprite and sound files are read with. Included before
// every web source file (Web.cmake): the same contracts on top of strtod and snprintf, in the
// "C" locale the web build always has.
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

template <typename Float>
from_chars_result kipFloatFromChars(const char* first, const char* last, Float& value) {
  // from_chars takes no leading blanks or '+', and nothing strtod would read past `last`.
  if (first == last || *first == '+' || std::isspace(static_cast<unsigned char>(*first)))
    return {first, errc::invalid_argument};
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const double read = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  const char* ptr = first + (end - text.c_str());
  if (errno == ERANGE) return {ptr, errc::result_out_of_range};
  value = static_cast<Float>(read);
  return {ptr, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return kipFloatFromChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return kipFloatFromChars(first, last, value);
}

// The shortest form that reads back as the same float, as to_chars gives it.
inline to_chars_result to_chars(char* first, char* last, float value) {
  char buf[32];
  int n = 0;
  for (int digits = 1; digits <= 9; ++digits) {
    n = std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(buf, nullptr) == value) break;
  }
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  for (int i = 0; i < n; ++i) first[i] = buf[i];
  return {first + n, errc{}};
}

}  // namespace std
