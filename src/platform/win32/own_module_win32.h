// The module that holds the library's code: the DLL itself, or a program linking it statically.
#pragma once

#include <windows.h>

namespace kesto::platform {

HMODULE OwnModule();

}  // namespace kesto::platform
