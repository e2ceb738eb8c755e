// Linked straight into each program (not through a library), so that it takes the place of the
// runtime's own version.

#include <cstdlib>

namespace __gnu_cxx {

// The runtime's handler for an uncaught exception prints the exception's type, which links a
// whole C++ name demangler into the program. Both programs catch every error of their own in
// main, so an uncaught one can only be a fault: end at once, as the runtime would after its
// message.
void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
