#pragma once
// A shared library loaded when it is first needed rather than with the program. Everything a
// program is linked against is mapped, relocated and started before main, so a library that only
// some runs use (the sound device's mixer, the PNG codecs of screenshots, the board client's
// HTTP) costs every run its start-up time unless it is loaded this way. Its functions are found by
// name; the first that cannot be loaded or found is kept as the failure. A web page loads no
// libraries: there they are linked into the program, and KIP_LATE_FUNCTION takes the function
// itself.
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include <filesystem>
#include <initializer_list>
#include <string>

namespace kip {

#ifdef __EMSCRIPTEN__
class LateLibrary {
 public:
  explicit LateLibrary(std::initializer_list<std::filesystem::path>) {}
  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
};
// Sets `field` to the function `fn` of `library`.
#define KIP_LATE_FUNCTION(library, field, fn) ((void)(library), (field) = &fn)
#else
// Sets `field` to the function `fn` of `library`.
#define KIP_LATE_FUNCTION(library, field, fn) (library).find((field), #fn)

class LateLibrary {
 public:
  // The first of `files` that loads (a bare name is looked for where the system keeps libraries).
  explicit LateLibrary(std::initializer_list<std::filesystem::path> files) {
    for (const std::filesystem::path& file : files) {
      handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_) {
        name_ = file.filename().string();
        failure_.clear();
        return;
      }
      if (failure_.empty()) {
        const char* why = dlerror();
        failure_ = "cannot load " + file.filename().string() + ": " + (why ? why : "not found");
      }
    }
  }

  // Sets `f` to the library's function `symbol`, or null with the failure noted.
  template <typename F>
  void find(F& f, const char* symbol) {
    f = handle_ ? reinterpret_cast<F>(dlsym(handle_, symbol)) : nullptr;
    if (!f && handle_ && failure_.empty()) failure_ = name_ + " has no " + symbol;
  }

  // Why the library or one of its functions is missing; empty when all were found.
  const std::string& failure() const { return failure_; }

  // Loaded for the rest of the process: the functions found stay callable.
  LateLibrary(const LateLibrary&) = delete;
  LateLibrary& operator=(const LateLibrary&) = delete;

 private:
  void* handle_ = nullptr;
  std::string name_;
  std::string failure_;
};
#endif

}  // namespace kip
