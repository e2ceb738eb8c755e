// Linked straight into each program (not through a library), so that it takes the place of the
// runtime's own version.

#include <cstdlib>
#include <exception>
#include <new>

namespace __gnu_cxx {

// The runtime's handler for an uncaught exception prints the exception's type, which links a
// whole C++ name demangler into the program. Both programs catch every error of their own in
// main, so an uncaught one can only be a fault: end at once, as the runtime would after its
// message.
void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

namespace {

// What the string and container code raises for a fault of the program's own (a position past
// the end, a length too large). The runtime's versions raise std::logic_error and its kin, whose
// message is a reference-counted string of another string ABI: that links a second copy of the
// whole string code, about 40 KB. main reports this one as it reports any std::exception.
class LibraryFault : public std::exception {
 public:
  explicit LibraryFault(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

namespace std {

void __throw_logic_error(const char* what) { throw LibraryFault(what); }
void __throw_length_error(const char* what) { throw LibraryFault(what); }
// The format's arguments (positions and sizes) are left out: the text names the call that failed.
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryFault(format); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }

}  // namespace std
