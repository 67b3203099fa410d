// Overwriting memory that held card text or photo bytes, so that no copy of the holder's data
// outlives its use in this process's memory (a core file, a swapped page).
#pragma once

#include <cstddef>
#include <string>

namespace kesto_cli {

// explicit_bzero on POSIX, SecureZeroMemory on Windows: neither is dropped by the optimiser.
void Wipe(void* bytes, std::size_t size);

inline void Wipe(std::string& text) {
    if (!text.empty()) Wipe(&text[0], text.size());
    text.clear();
}

}  // namespace kesto_cli
