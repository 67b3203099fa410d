/*
 * Reads and writes whole files through C stdio in binary mode, and builds a path beside another
 * file by text alone, without touching the disk.
 */
#include "sim_files.h"

#include <cstdio>

namespace kesto::sim {

namespace {
bool IsAbsolutePath(const std::string& p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() >= 2 && p[1] == ':');
}
}  // namespace

// Keeps the separator when cutting: "cards/a.txt" with "b.bmp" gives "cards/b.bmp". A file name
// without a separator leaves relative unchanged.
std::string ResolveBeside(const std::string& file, const std::string& relative) {
    if (IsAbsolutePath(relative)) return relative;
    std::size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? relative : file.substr(0, slash + 1) + relative;
}

ReadResult ReadFileBytes(const std::string& path, std::size_t limit, std::vector<unsigned char>& out) {
    out.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return ReadResult::CannotOpen;
    ReadResult result = ReadResult::Ok;
    unsigned char chunk[4096];
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0) {
            // Checked before appending, so out never grows past limit; a file of exactly limit
            // bytes still passes.
            if (out.size() + got > limit) {
                result = ReadResult::TooLarge;
                break;
            }
            out.insert(out.end(), chunk, chunk + got);
        }
        // A short read means end of file or an error, and ferror tells them apart.
        if (got < sizeof chunk) {
            if (std::ferror(file)) result = ReadResult::ReadError;
            break;
        }
    }
    std::fclose(file);
    if (result != ReadResult::Ok) out.clear();
    return result;
}

bool WriteFileBytes(const std::string& path, const unsigned char* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Closing flushes buffered bytes, so a full disk may show up here first.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace kesto::sim
