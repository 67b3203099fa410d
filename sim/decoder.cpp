// The photo decoder stand-in: GetBmp turns the simulator's compressed photo into a 102 x 126,
// 24-bit BMP beside it; WltSim_* let tests force its result and read its log.
#include <mutex>
#include <string>
#include <vector>

#include "abi/wltrs.h"
#include "c_boundary.h"
#include "call_log.h"
#include "photo_codec.h"
#include "picture.h"
#include "sim_control.h"
#include "sim_export.h"
#include "sim_files.h"

using namespace kesto::sim;

namespace {

// One value holds all that the tests can change or read, so assigning a fresh one resets
// everything.
struct DecoderState {
    bool forced = false;
    int forcedResult = 0;
    std::string log;
};

// Guards g_decoder. The exported functions take it; Decode does not, and must be called with it
// held.
std::mutex g_mutex;
DecoderState g_decoder;

// The path with its extension (if any) replaced by ".Bmp", the spelling the library opens.
std::string BmpPathFor(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.find_last_of('.');
    // A dot counts only after the last separator: "a.b/photo" gives "a.b/photo.Bmp",
    // "a.b/photo.wlt" the same.
    std::size_t stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? dot : path.size();
    return path.substr(0, stem) + ".Bmp";
}

// Gives 1 once the BMP is written and 0 for any failure. A forced result comes before all checks,
// so it holds even for a null path, and no file is read or written.
int Decode(const char* path, int kind) {
    if (g_decoder.forced) return g_decoder.forcedResult;
    if (path == nullptr || (kind != 1 && kind != 2)) return 0;
    std::vector<unsigned char> bytes;
    // The limit stops a file that is too long; one that is too short is refused by
    // DecompressPhoto, which wants the exact size.
    if (ReadFileBytes(path, kCompressedPhotoSize, bytes) != ReadResult::Ok) return 0;
    Picture picture;
    if (!DecompressPhoto(bytes.data(), bytes.size(), picture)) return 0;
    std::vector<unsigned char> bmp = EncodeBmp24(picture);
    return WriteFileBytes(BmpPathFor(path), bmp.data(), bmp.size()) ? 1 : 0;
}

}  // namespace

extern "C" {

SIM_EXPORT int KESTO_CALL GetBmp(const char* wltPath, int interfaceKind) {
    return WithoutExceptions<int>(0, [&]() -> int {
        std::lock_guard<std::mutex> guard(g_mutex);
        int result = Decode(wltPath, interfaceKind);
        AppendLog(g_decoder.log, std::string("GetBmp ") + (wltPath != nullptr ? wltPath : "null") + " " +
                                     std::to_string(interfaceKind) + " -> " + std::to_string(result));
        return result;
    });
}

SIM_API void WltSim_ForceResult(int enabled, int result) {
    WithoutExceptions([&] {
        std::lock_guard<std::mutex> guard(g_mutex);
        // The result is stored even when forcing is switched off, but Decode then ignores it.
        g_decoder.forced = enabled != 0;
        g_decoder.forcedResult = result;
    });
}

SIM_API int WltSim_GetLog(char* buffer, int size) {
    return WithoutExceptions<int>(0, [&]() -> int {
        std::lock_guard<std::mutex> guard(g_mutex);
        return CopyLog(g_decoder.log, buffer, size);
    });
}

SIM_API void WltSim_Reset(void) {
    WithoutExceptions([&] {
        std::lock_guard<std::mutex> guard(g_mutex);
        g_decoder = DecoderState();
    });
}

}  // extern "C"
