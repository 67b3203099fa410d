/*
 * Zeroes the caller's memory on Windows through the SecureZeroMemory call.
 */
#include <windows.h>

#include "system/wipe.h"

namespace kesto_cli {

void Wipe(void* bytes, std::size_t size) { SecureZeroMemory(bytes, size); }

}  // namespace kesto_cli
