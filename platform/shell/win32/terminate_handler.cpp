// What ends the program when an exception escapes. The runtime's own handler prints the
// exception's demangled type first, and brings the whole C++ demangler (45 KB) into this one
// executable for a message that a windowed program shows to nobody: end at once instead.

#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
