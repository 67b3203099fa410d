// Overwriting memory that held card text or photo bytes, so that no copy of the holder's data
// outlives its use in this process's memory (a core file, a swapped page).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace kesto_cli {

// explicit_bzero on POSIX, SecureZeroMemory on Windows: neither is dropped by the optimiser.
void Wipe(void* bytes, std::size_t size);

inline void Wipe(std::string& text) {
    if (!text.empty()) Wipe(&text[0], text.size());
    text.clear();
}

// Text shared by its holders (an event's message queued for every client), wiped when the last
// of them lets it go.
inline std::shared_ptr<const std::string> SharedWipedText(std::string text) {
    return std::shared_ptr<const std::string>(new std::string(std::move(text)), [](const std::string* shared) {
        std::string* own = const_cast<std::string*>(shared);
        Wipe(*own);
        delete own;
    });
}

}  // namespace kesto_cli
