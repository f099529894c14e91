// The default terminate handler of a static libstdc++ prints the name of the
// escaping exception, and so drags the C++ demangler and a printf into the
// program: some 70 KiB for a launcher that has nowhere to print. Every error
// is caught before it could reach std::terminate; should one still get there,
// abort. Defining the handler here keeps the library's own out of the link.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
