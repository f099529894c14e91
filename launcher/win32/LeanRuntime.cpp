// Keeps Launcher.exe small. With libstdc++ linked statically, two of its
// defaults cost far more than the whole launcher:
//
// - The verbose terminate handler prints the name of an escaping exception
//   and so brings in the C++ demangler and a printf (~70 KiB). Every error
//   is caught before it could reach std::terminate; should one still get
//   there, abort.
// - The std::__throw_* helpers that std::string and friends call live in one
//   archive member that builds std::logic_error and its kin, which pulls in
//   the library's second (copy-on-write) string and both string
//   instantiations whole (~80 KiB). Here they throw small exceptions that
//   need none of that; the launcher catches them all as std::exception and
//   reports them through the fatal-error message.
//
// Defining these here keeps the library's own definitions out of the link.
// If a newer libstdc++ adds a helper that this file lacks and something calls
// it, the link fails with "multiple definition"; add the helper below.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class RuntimeFailure final : public std::exception {
 public:
  // `what` is one of the library's string literals.
  explicit RuntimeFailure(const char* what) noexcept : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

// These names are the library's own, reserved on purpose.
// NOLINTBEGIN(bugprone-reserved-identifier)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_logic_error(const char* what) { throw RuntimeFailure(what); }
void __throw_domain_error(const char* what) { throw RuntimeFailure(what); }
void __throw_invalid_argument(const char* what) { throw RuntimeFailure(what); }
void __throw_length_error(const char* what) { throw RuntimeFailure(what); }
void __throw_out_of_range(const char* what) { throw RuntimeFailure(what); }
// The format's arguments (index and size) are left out of the message.
void __throw_out_of_range_fmt(const char* format, ...) { throw RuntimeFailure(format); }
void __throw_runtime_error(const char* what) { throw RuntimeFailure(what); }
void __throw_range_error(const char* what) { throw RuntimeFailure(what); }
void __throw_overflow_error(const char* what) { throw RuntimeFailure(what); }
void __throw_underflow_error(const char* what) { throw RuntimeFailure(what); }
}  // namespace std
// NOLINTEND(bugprone-reserved-identifier)
