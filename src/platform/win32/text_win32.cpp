#include <windows.h>

#include "platform/platform.h"

namespace kesto::platform {

void WideToAnsi(const std::uint16_t* source, char* destination, int destinationBytes) {
    // No best fit: a character the code page lacks becomes '?' rather than a look-alike
    // (À as à, ² as 2), the same as on POSIX. Writes what fits even when the terminator does
    // not, as the system conversion does.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(source), -1, destination,
                        destinationBytes, nullptr, nullptr);
}

std::string PathText(const std::string& ansiText) { return ansiText; }

}  // namespace kesto::platform
