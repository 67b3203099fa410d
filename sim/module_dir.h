// Where the simulator's own library file lies, so that it finds the sample card beside it.
#pragma once

#include <string>

namespace kesto::sim {

// Directory of the library file that holds this code, with a trailing separator; empty when
// the system cannot tell.
std::string OwnLibraryDirectory();

}  // namespace kesto::sim
