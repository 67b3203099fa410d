/*
 * Formats status numbers for messages; the longest text, "reader status 0xFFFFFFFF", takes 25
 * bytes with its terminator.
 */
#include "output/exit_status.h"

#include <cstdio>

namespace kesto_cli {

std::string ReaderStatusText(int status) {
    char text[32];
    std::snprintf(text, sizeof text, "reader status 0x%X", static_cast<unsigned>(status));
    return text;
}

std::string ResultText(int result) {
    char text[32];
    // 128 gives "result 0x80", -2 gives "result -2".
    if (result > 0)
        std::snprintf(text, sizeof text, "result 0x%X", static_cast<unsigned>(result));
    else
        std::snprintf(text, sizeof text, "result %d", result);
    return text;
}

}  // namespace kesto_cli
