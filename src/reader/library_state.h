// The library's one process-wide state and the lock that serialises the exports using it.
#pragma once

#include <mutex>
#include <string>

#include "KestoIDCardAPI.h"

namespace kesto {

constexpr int kWideRecordBytes = 1300;
constexpr int kPhotoBufferOffset = 276;
constexpr int kPhotoBufferBytes = 1024;
constexpr int kFingerprintBufferBytes = 1024;

struct LibraryState {
    // Options: stored exactly as passed, in force when greater than 0.
    int PhotoType = 0;
    int PhotoNameType = 0;
    int SexType = 0;
    int NationType = 0;
    int BornType = 0;
    int UserLifeBType = 0;
    int UserLifeEType = 0;
    int LongTermType = 0;

    int FingerprintMode = 0;
    unsigned int CurrentBaud = 0;

    // Constructed in this order at load, destroyed in reverse at unload.
    std::string PhotoDirectory;
    std::string CustomPhotoName;

    // The wide staging record; its last 1024 bytes are the PhotoBuffer.
    alignas(4) unsigned char WideRecord[kWideRecordBytes] = {};
    unsigned char FingerprintBuffer[kFingerprintBufferBytes] = {};
    IdentityRecord Staging = {};

    unsigned char* PhotoBuffer() { return WideRecord + kPhotoBufferOffset; }
};

extern LibraryState g_state;

// Whole calls, one at a time: every export that touches g_state holds this for its duration.
// Recursive, since the fingerprint read runs the plain read inside it.
class StateLock {
public:
    StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace kesto
