// Where a runtime service was called from: the module of the calling statement
// and its source file and line, taken as a default argument at the call. The
// module is named by the caller; a call site taken with current() is the main
// module's (FENWAX). Serves every compiler the project is built with (GCC,
// clang, emscripten), whatever its standard library offers.
#pragma once

namespace console {

class CallSite {
 public:
  static constexpr const char* kMainModule = "FENWAX";

  // The call site of the function whose default argument this is, in the main module.
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) noexcept {
    return CallSite(kMainModule, file, line);
  }
  // The same in the module `module` (a statement of that module calls).
  static constexpr CallSite in(const char* module, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE()) noexcept {
    return CallSite(module, file, line);
  }
  constexpr CallSite() noexcept = default;
  constexpr const char* module() const noexcept { return module_; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr CallSite(const char* module, const char* file, unsigned line) noexcept
      : module_(module), file_(file), line_(line) {}
  const char* module_ = kMainModule;
  const char* file_ = "";
  unsigned line_ = 0;
};

}  // namespace console
