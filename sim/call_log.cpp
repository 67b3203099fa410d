#include "call_log.h"

#include <algorithm>
#include <cstring>

namespace kesto::sim {

namespace {
constexpr std::size_t kMaxLogBytes = 1024 * 1024;
}

void AppendLog(std::string& log, const std::string& line) {
    log += line;
    log += '\n';
    // Past the limit a quarter more is dropped, so that a program polling for hours does not
    // move the whole log at every call.
    if (log.size() > kMaxLogBytes) {
        std::size_t cut = log.find('\n', log.size() - kMaxLogBytes / 4 * 3);
        log.erase(0, cut == std::string::npos ? log.size() : cut + 1);
    }
}

int CopyLog(const std::string& text, char* buffer, int size) {
    if (buffer != nullptr && size > 0) {
        std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

}  // namespace kesto::sim
