// The read with fingerprint data: the plain read in fingerprint mode, then the fingerprint
// data saved to "<base path>_FP.WLT" beside the photo files.
#include <cstring>
#include <string>

#include "identity/failure_report.h"
#include "identity/output_file.h"
#include "identity/read_message.h"
#include "photo/photo_base_path.h"
#include "platform/platform.h"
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

// Saves the card's fingerprint data; false when the card has some and no whole file holds it
// (the base path too long, the file not made). *path names the file saved, if any.
bool SaveFingerprint(std::string* path) {
    const unsigned char* data = g_state.FingerprintBuffer;
    if (data[0] == 0 && data[1] == 0) return true;  // the card delivered none

    char basePath[kBasePathBufferBytes] = {};
    if (BuildPhotoBasePath(g_state.Staging.IdNumber, g_state.Staging.Name, basePath) != 0) return false;
    // The photo steps, when there were any, have cleared the folder already.
    if (g_state.PhotoType == kPhotoNone) platform::RemoveLeftoversBeside(basePath);
    ReachAllocationPoint(AllocationPoint::FingerprintPath);
    std::string saved = std::string(basePath) + "_FP.WLT";
    if (!WriteWholeFile(saved, data, kFingerprintBufferBytes)) return false;
    path->swap(saved);
    return true;
}

int ReadFingerprintMessage(int port, int openFlag, IdentityRecord* record, char* fingerprintPath) {
    FingerprintModeScope mode;
    bool readerSucceeded = false;
    int result = ReadMessage(port, openFlag, record, &readerSucceeded);
    // 0: read; 1: read, a photo step failed. A reader status of 1 delivered nothing to save.
    if ((result != 0 && result != KESTO_PHOTO_FAILED) || !readerSucceeded) return result;
    // Fingerprint data that was not saved fails the read as a photo file that was not made does.
    bool saved = false;
    try {
        std::string path;
        saved = SaveFingerprint(&path);
        if (fingerprintPath != nullptr) std::memcpy(fingerprintPath, path.data(), path.size());
    } catch (...) {
        try {
            ReportCaughtFailure();
        } catch (...) {
        }
    }
    return saved ? result : KESTO_PHOTO_FAILED;
}

}  // namespace
}  // namespace kesto

extern "C" KESTO_API int KESTO_CALL Kesto_ReadFPMsg(int port, int openFlag, IdentityRecord* record,
                                                    char* fingerprintPath) {
    kesto::BoxesAfterUnlock boxes;  // shown once the lock below is released
    kesto::StateLock lock;
    return kesto::ReadFingerprintMessage(port, openFlag, record, fingerprintPath);
}
