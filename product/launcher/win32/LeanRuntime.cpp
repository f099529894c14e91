// Keeps Launcher.exe small: with libstdc++ linked statically, two of its
// defaults cost more than the whole launcher. Measured on the 32-bit build
// (GCC 12, binutils 2.40, link-time optimized, --gc-sections): 291,328
// bytes without this file, 126,464 with it. No compiler or linker option
// gets it back: link-time optimization reaches only our own code, not the
// library's prebuilt objects; --gc-sections can't drop a function that has
// unwind information (KEEP(.eh_frame) in mingw-w64's linker script); and
// both parts are reached from any throw and any std::string.
//
// - The verbose terminate handler prints the name of an escaping exception
//   and so brings in the C++ demangler and a printf (~70 KiB). Every error is
//   caught before it could reach std::terminate (RunReportingErrors is the
//   last catch); should one still get there, abort, which is what the
//   handler itself does after printing.
// - The std::__throw_* helpers that std::string and friends call live in one
//   archive member that builds std::logic_error and its kin, which pulls in
//   the library's second (copy-on-write) string, and with it both string
//   instantiations whole (~80 KiB).
//
// These are the library's customization points for code that must do
// without its exception machinery: libstdc++ defines each helper in that one
// member, so defining all of them here keeps the member out of the link. If
// a newer libstdc++ adds a helper that this file lacks and something calls
// it, the link fails with "multiple definition"; add the helper below.
//
// What changes against the library's own helpers: the logic_error and
// runtime_error families arrive as LibraryError, a std::exception with the
// same what() text the library would give (formatted like its own, the
// message copied, so it lives as long as the exception); the other helpers
// throw the library's own types. Nothing in the launcher tells these types
// apart: the resume point takes any error, and the fatal-error message
// shows what(). tests/unit/LibraryErrorsTest.cpp checks both, built for the
// host with the library's helpers and for Windows with these.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class LibraryError final : public std::exception {
 public:
  // Copies what the library says into the exception itself: the library
  // promises nothing about how long its format strings and arguments live.
  // The format knows %s, %zu and %%, as the library's own formatter does.
  // va_arg advances `arguments`, which is a plain pointer on mingw-w64.
  // NOLINTNEXTLINE(readability-non-const-parameter)
  LibraryError(const char* format, va_list arguments) noexcept {
    std::size_t length = 0;
    const auto put = [this, &length](char c) {
      if (length + 1 < sizeof(what_)) what_[length++] = c;
    };
    for (const char* p = format; *p != '\0'; ++p) {
      if (p[0] == '%' && p[1] == 's') {
        for (const char* s = va_arg(arguments, const char*); *s != '\0'; ++s) put(*s);
        ++p;
      } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
        char digits[24];
        std::size_t count = 0;
        for (std::size_t n = va_arg(arguments, std::size_t); count == 0 || n != 0; n /= 10) {
          digits[count++] = static_cast<char>('0' + n % 10);
        }
        while (count > 0) put(digits[--count]);
        p += 2;
      } else if (p[0] == '%' && p[1] == '%') {
        put('%');
        ++p;
      } else {
        put(*p);
      }
    }
    what_[length] = '\0';
  }

  const char* what() const noexcept override { return what_; }

 private:
  char what_[256];
};

[[noreturn]] void ThrowLibraryError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const LibraryError error(format, arguments);
  va_end(arguments);
  throw error;
}

// A plain message, which may hold a '%' of its own.
[[noreturn]] void ThrowMessage(const char* what) { ThrowLibraryError("%s", what); }

}  // namespace

// These names are the library's own, reserved on purpose.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl58-cpp,cert-dcl51-cpp)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_logic_error(const char* what) { ThrowMessage(what); }
void __throw_domain_error(const char* what) { ThrowMessage(what); }
void __throw_invalid_argument(const char* what) { ThrowMessage(what); }
void __throw_length_error(const char* what) { ThrowMessage(what); }
void __throw_out_of_range(const char* what) { ThrowMessage(what); }
void __throw_out_of_range_fmt(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const LibraryError error(format, arguments);
  va_end(arguments);
  throw error;
}
void __throw_runtime_error(const char* what) { ThrowMessage(what); }
void __throw_range_error(const char* what) { ThrowMessage(what); }
void __throw_overflow_error(const char* what) { ThrowMessage(what); }
void __throw_underflow_error(const char* what) { ThrowMessage(what); }
}  // namespace std
// NOLINTEND(bugprone-reserved-identifier,cert-dcl58-cpp,cert-dcl51-cpp)
