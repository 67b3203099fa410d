/*
 * Zeroes the caller's memory on POSIX systems through string.h's explicit_bzero.
 */
#include <string.h>

#include "system/wipe.h"

namespace kesto_cli {

void Wipe(void* bytes, std::size_t size) { explicit_bzero(bytes, size); }

}  // namespace kesto_cli
