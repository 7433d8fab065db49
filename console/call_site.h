// Where a runtime service was called from: the source file and line of the
// calling statement, taken as a default argument at the call. Serves every
// compiler the project is built with (GCC, clang, emscripten), whatever its
// standard library offers.
#pragma once

namespace console {

class CallSite {
 public:
  // The call site of the function whose default argument this is.
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) noexcept {
    return CallSite(file, line);
  }
  constexpr CallSite() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr CallSite(const char* file, unsigned line) noexcept : file_(file), line_(line) {}
  const char* file_ = "";
  unsigned line_ = 0;
};

}  // namespace console
