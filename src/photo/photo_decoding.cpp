// The exported wrapper around the photo decoder.
#include "abi/wltrs.h"

namespace {
constexpr int kDecoderSuccess = 1;
constexpr int kDecoderFailure = 0;
constexpr int kLastSerialPort = 1000;  // ports above are USB
constexpr int kSerialInterface = 1;
constexpr int kUsbInterface = 2;
}  // namespace

extern "C" KESTO_API int KESTO_CALL Kesto_GetBmp(int port, const char* wltPath) {
    // No path to hand over: the decoder would only fail (or crash) on it.
    if (wltPath == nullptr) return KESTO_E_DECODER;
    int result = GetBmp(wltPath, port <= kLastSerialPort ? kSerialInterface : kUsbInterface);
    if (result == kDecoderSuccess) return 0;
    if (result == kDecoderFailure) return KESTO_E_DECODER;
    return result;
}
