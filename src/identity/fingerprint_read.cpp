// The read with fingerprint data: the plain read in fingerprint mode, then the fingerprint
// data saved to "<base path>_FP.WLT" beside the photo files.
#include <cstring>
#include <string>

#include "identity/failure_report.h"
#include "identity/output_file.h"
#include "identity/read_message.h"
#include "photo/photo_base_path.h"
#include "reader/allocation_points.h"
#include "reader/library_state.h"

namespace kesto {

namespace {

// FingerprintMode is 1 for the inner read and 0 again on every way out.
class FingerprintModeScope {
public:
    FingerprintModeScope() { g_state.FingerprintMode = 1; }
    ~FingerprintModeScope() { g_state.FingerprintMode = 0; }
    FingerprintModeScope(const FingerprintModeScope&) = delete;
    FingerprintModeScope& operator=(const FingerprintModeScope&) = delete;
};

// The fingerprint file's path, or empty when nothing was saved.
std::string SaveFingerprint() {
    const unsigned char* data = g_state.FingerprintBuffer;
    if (data[0] == 0 && data[1] == 0) return std::string();  // the card delivered none

    char basePath[kBasePathBufferBytes] = {};
    if (BuildPhotoBasePath(g_state.Staging.IdNumber, g_state.Staging.Name, basePath) != 0) return std::string();
    ReachAllocationPoint(AllocationPoint::FingerprintPath);
    std::string path = std::string(basePath) + "_FP.WLT";

    return WriteWholeFile(path, data, kFingerprintBufferBytes) ? path : std::string();
}

int ReadFingerprintMessage(int port, int openFlag, IdentityRecord* record, char* fingerprintPath) {
    FingerprintModeScope mode;
    bool readerSucceeded = false;
    int result = ReadMessage(port, openFlag, record, &readerSucceeded);
    // 0: read; 1: read, a photo step failed. A reader status of 1 delivered nothing to save.
    if ((result != 0 && result != KESTO_PHOTO_FAILED) || !readerSucceeded) return result;
    try {
        std::string path = SaveFingerprint();
        if (fingerprintPath != nullptr) std::memcpy(fingerprintPath, path.data(), path.size());
    } catch (...) {
        try {
            ReportCaughtFailure();
        } catch (...) {
        }
    }
    return result;
}

}  // namespace
}  // namespace kesto

extern "C" KESTO_API int KESTO_CALL Kesto_ReadFPMsg(int port, int openFlag, IdentityRecord* record,
                                                    char* fingerprintPath) {
    kesto::BoxesAfterUnlock boxes;  // shown once the lock below is released
    kesto::StateLock lock;
    return kesto::ReadFingerprintMessage(port, openFlag, record, fingerprintPath);
}
