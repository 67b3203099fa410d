#include <windows.h>

#include "platform/platform.h"

namespace kesto::platform {

void WideToAnsi(const std::uint16_t* source, char* destination, int destinationBytes) {
    // Writes what fits even when the terminator does not, as the system conversion does.
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(source), -1, destination,
                        destinationBytes, nullptr, nullptr);
}

std::string PathText(const std::string& ansiText) { return ansiText; }

}  // namespace kesto::platform
