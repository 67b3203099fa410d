/*
 * Looks at, reads, moves and names files, reporting trouble through return values instead of
 * exceptions. Reading goes through InspectFile first, and the search for a free name goes through
 * FileExists.
 */
#include "system/files.h"

#include <sys/stat.h>

#include <cstdio>

namespace kesto_cli {

// Existing means here that the path opens for reading, so a file without read permission counts as
// absent.
bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A symbolic link is followed to its target on POSIX. A failed stat for whatever reason gives
// Missing, and size is written only for Regular.
FileKind InspectFile(const std::string& path, long long* size) {
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(path.c_str(), &st) != 0) return FileKind::Missing;
    bool regular = (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FileKind::Missing;
    bool regular = S_ISREG(st.st_mode);
#endif
    if (!regular) return FileKind::NotRegular;
    if (size != nullptr) *size = static_cast<long long>(st.st_size);
    return FileKind::Regular;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, long long maxBytes) {
    // Only a regular file of a known size is read: a device or FIFO could be endless.
    long long size = 0;
    if (InspectFile(path, &size) != FileKind::Regular || (maxBytes >= 0 && size > maxBytes)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string content;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        content.append(chunk, n);
        if (maxBytes >= 0 && static_cast<long long>(content.size()) > maxBytes) break;  // it grew meanwhile
    }
    bool ok = std::ferror(f) == 0 && (maxBytes < 0 || static_cast<long long>(content.size()) <= maxBytes);
    std::fclose(f);
    // The content is swapped in only on success, so after a failure the caller's string is as it
    // was.
    if (ok) bytes.swap(content);
    return ok;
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
    // A dot counts only after the last separator: "a.b/photo" has no extension, while
    // "a.b/photo.jpg" has ".jpg" and yields "a.b/photo.kesto-0.jpg" as its first candidate.
    std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
    std::string stem = path.substr(0, path.size() - extension.size());
    for (int i = 0; i < 1000; ++i) {
        std::string candidate = stem + ".kesto-" + std::to_string(i) + extension;
        if (!FileExists(candidate)) return candidate;
    }
    return {};
}

}  // namespace kesto_cli
