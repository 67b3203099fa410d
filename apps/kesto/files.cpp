/*
 * Works on files by path through C stdio alone: presence is tested by opening for reading, and
 * size is found by reading to the end in chunks. No state is kept between calls, and each opened
 * file is closed again before its function returns.
 */
#include "files.h"

#include <cstdio>

namespace kesto_cli {

bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string content;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    // The caller's string is replaced only after a read without error; on failure it keeps what it
    // held.
    if (ok) bytes.swap(content);
    return ok;
}

long long FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    long long size = 0;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) size += static_cast<long long>(n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok ? size : -1;
}

bool MoveOnto(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    // Windows' rename refuses an existing destination.
    std::remove(to.c_str());
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string UnusedSiblingName(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    std::string::size_type dot = path.find_last_of('.');
    // A dot counts only after the last slash: "a.b/card" has no extension, while "out/card.bmp"
    // gives ".bmp" and the first candidate "out/card.kesto-0.bmp".
    std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
    std::string stem = path.substr(0, path.size() - extension.size());
    for (int i = 0; i < 1000; ++i) {
        std::string candidate = stem + ".kesto-" + std::to_string(i) + extension;
        if (!FileExists(candidate)) return candidate;
    }
    return {};
}

}  // namespace kesto_cli
