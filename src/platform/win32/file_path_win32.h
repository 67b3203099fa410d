// The wide paths the file calls of the Windows layer are given.
#pragma once

#include <string>

namespace kesto::platform {

// An 8-bit path in the code page of the system's 8-bit file calls, as a wide path: as it is
// while those calls would take it, else its full path in the \\?\ form, which the wide calls
// take at any length. Empty when it cannot be converted.
std::wstring FileCallPath(const std::string& path);

}  // namespace kesto::platform
