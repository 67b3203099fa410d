// The one-call read: reader, record, presentation options, photo files, caller's record.
#include "identity/read_message.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "identity/card_record.h"
#include "identity/failure_report.h"
#include "identity/field_formats.h"
#include "identity/output_file.h"
#include "photo/base64.h"
#include "photo/photo_base_path.h"
#include "platform/platform.h"
#include "reader/allocation_points.h"
#include "reader/library_state.h"

namespace kesto {

namespace {

constexpr int kPhotoNone = 4;
constexpr int kPhotoCompressedOnly = 3;
constexpr int kPhotoJpeg = 1;
constexpr int kPhotoBase64 = 2;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string WithSuffix(const char* basePath, const char* suffix) {
    ReachAllocationPoint(AllocationPoint::PhotoPath);
    return std::string(basePath) + suffix;
}

// The JPEG's Base64 text into the ".txt" file; false when the text file cannot be produced.
bool WriteBase64Text(const std::string& jpegPath, const std::string& textPath) {
    File jpeg(platform::OpenInputFileExclusive(jpegPath));
    if (!jpeg) return false;
    if (std::fseek(jpeg.get(), 0, SEEK_END) != 0) return false;
    long size = std::ftell(jpeg.get());
    if (size <= 0 || size > 0x7FFFFFFF / 2 - 4 || std::fseek(jpeg.get(), 0, SEEK_SET) != 0) return false;

    ReachAllocationPoint(AllocationPoint::Base64Buffers);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::vector<char> text(static_cast<std::size_t>(size) * 2 + 4);
    if (std::fread(bytes.data(), 1, bytes.size(), jpeg.get()) != bytes.size()) return false;
    int length = Base64Encode(bytes.data(), text.data(), static_cast<int>(size));
    jpeg.reset();
    std::vector<unsigned char>().swap(bytes);
    return WriteWholeFile(textPath, text.data(), static_cast<std::size_t>(length), false);
}

// The photo steps. result and fileName are updated as each step goes, so that a failure
// raised part-way leaves them as they stood.
void RunPhotoSteps(int port, int& result, std::string& fileName) {
    IdentityRecord& staging = g_state.Staging;
    char basePath[kBasePathBufferBytes] = {};
    if (BuildPhotoBasePath(staging.IdNumber, staging.Name, basePath) != 0) {
        result = KESTO_PHOTO_FAILED;
        return;
    }

    std::string photoPath = WithSuffix(basePath, ".WLT");
    if (!WriteWholeFile(photoPath, g_state.PhotoBuffer(), kPhotoBufferBytes, true)) {
        result = KESTO_PHOTO_FAILED;
        return;
    }
    const int photoType = g_state.PhotoType;
    if (photoType == kPhotoCompressedOnly) {
        fileName = photoPath;
        return;
    }

    if (Kesto_GetBmp(port, photoPath.c_str()) != 0) {
        result = KESTO_PHOTO_FAILED;
        return;
    }
    photoPath = WithSuffix(basePath, ".Bmp");
    if (photoType != kPhotoJpeg && photoType != kPhotoBase64) {
        fileName = photoPath;  // 0 and every value outside the table
        return;
    }

    fileName = WithSuffix(basePath, ".Jpg");
    result = Kesto_BmpToJpeg(photoPath.c_str(), fileName.c_str());
    platform::RemoveFile(photoPath);
    if (photoType == kPhotoJpeg) return;

    photoPath = fileName;
    fileName = WithSuffix(basePath, ".txt");
    bool produced = WriteBase64Text(photoPath, fileName);
    platform::RemoveFile(photoPath);
    if (!produced) {
        fileName.clear();
        if (result == 0) result = KESTO_PHOTO_FAILED;
    }
}

}  // namespace

int ReadMessage(int port, int openFlag, IdentityRecord* record, bool* readerSucceeded) {
    *readerSucceeded = false;
    int result = 0;
    try {
        std::string fileName;
        ClearReadBuffers();

        result = ReadCardMessage(port, openFlag);
        if (result != 0) return result;
        *readerSucceeded = true;
        ConvertWideRecord();
        ApplyFieldFormats();

        if (g_state.PhotoType != kPhotoNone) RunPhotoSteps(port, result, fileName);

        std::size_t n = fileName.size() < sizeof g_state.Staging.PhotoFileName - 1
                            ? fileName.size()
                            : sizeof g_state.Staging.PhotoFileName - 1;
        std::memcpy(g_state.Staging.PhotoFileName, fileName.data(), n);
        // The caller's buffer is left alone when there is none (a null record pointer).
        if (record != nullptr) std::memcpy(record, &g_state.Staging, sizeof g_state.Staging);
        return result;
    } catch (...) {
        try {
            ReportCaughtFailure();
        } catch (...) {
        }
        return result;
    }
}

}  // namespace kesto

extern "C" KESTO_API int KESTO_CALL Kesto_ReadMsg(int port, int openFlag, IdentityRecord* record) {
    kesto::StateLock lock;
    bool readerSucceeded = false;
    return kesto::ReadMessage(port, openFlag, record, &readerSucceeded);
}
