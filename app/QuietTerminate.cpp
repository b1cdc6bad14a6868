// Replaces libstdc++'s default terminate handler, which would print the
// exception's demangled type to a console this window program never has and
// brings the whole demangler (some 45 KB) into the executable for it.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
