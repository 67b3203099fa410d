// The one-call read: reader, record, presentation options, photo files, caller's record.
#include "identity/read_message.h"

#include <cstring>
#include <string>
#include <vector>

#include "identity/card_record.h"
#include "identity/failure_report.h"
#include "identity/field_formats.h"
#include "identity/output_file.h"
#include "photo/base64.h"
#include "photo/jpeg_conversion.h"
#include "photo/photo_base_path.h"
#include "platform/platform.h"
#include "reader/allocation_points.h"
#include "reader/library_state.h"

namespace kesto {

namespace {

std::string WithSuffix(const char* basePath, const char* suffix) {
    ReachAllocationPoint(AllocationPoint::PhotoPath);
    return std::string(basePath) + suffix;
}

// The JPEG's Base64 text into the ".txt" file, from the bytes in hand; false when the text
// file cannot be produced.
bool WriteBase64Text(const platform::EncodedBytes& jpeg, const std::string& textPath) {
    const std::size_t size = jpeg.size();
    if (size == 0 || size > 0x7FFFFFFF / 2 - 4) return false;
    ReachAllocationPoint(AllocationPoint::Base64Buffers);
    std::vector<char> text(Base64EncodedBytes(size));
    int length = Base64Encode(jpeg.data(), text.data(), static_cast<int>(size));
    return WriteWholeFile(textPath, text.data(), static_cast<std::size_t>(length));
}

// A folder of the read's own beside the photo files, for the decoder: what it writes there is
// renamed into place, which replaces whatever was planted at the name (a link, a FIFO, another
// user's file) instead of writing through it. No one else puts a file in it, so the decoder's
// input is written there directly, and only what is still there is removed afterwards.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& basePath) : path_(platform::CreateWorkDirectory(BasePathFolder(basePath))) {
        // Where the work folder's paths are too long for the decoder (Windows, within a dozen
        // bytes of MAX_PATH), it decodes at the final names, which this read takes first.
        decoded_ = path_.size() + kLongestWorkName <= platform::LongestPlainPath() ? File("") : basePath;
    }
    ~WorkFolder() {
        if (path_.empty()) return;
        if (!DecodesInPlace()) {
            if (wltWritten_) platform::RemoveFile(Decoded(".WLT"));
            if (!bmpMoved_) platform::RemoveFile(Decoded(".Bmp"));  // whatever the decoder left
        }
        platform::RemoveEmptyDirectory(path_);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    // The files the decoder reads and writes.
    std::string Decoded(const char* suffix) const { return decoded_ + suffix; }
    bool DecodesInPlace() const { return decoded_ != File(""); }

    // Puts the compressed photo where the decoder reads it. Where it decodes at the final
    // names (whose .WLT the read wrote), the BMP's name is cleared instead, so that only a BMP
    // the decoder made can be there afterwards.
    bool PrepareDecoder(const unsigned char* photo) {
        if (!DecodesInPlace()) return wltWritten_ = platform::WriteNewFile(Decoded(".WLT"), photo, kPhotoBufferBytes);
        platform::RemoveFile(Decoded(".Bmp"));
        return !platform::EntryExists(Decoded(".Bmp"));
    }
    // The decoded BMP at its final name; false when there is none.
    bool PlaceBmp(const std::string& finalPath) {
        if (DecodesInPlace()) return platform::IsRegularFile(finalPath);
        bmpMoved_ = platform::MoveOutOfWorkDirectory(Decoded(".Bmp"), finalPath, platform::FileAccess::OwnerOnly);
        return bmpMoved_;
    }

private:
    // Short names inside, so that the folder's paths are hardly longer than the final ones.
    std::string File(const char* suffix) const { return path_ + platform::PathSeparator() + "p" + suffix; }

    static constexpr std::size_t kLongestWorkName = 6;  // a separator, "p" and a suffix such as ".Bmp"
    std::string path_;
    std::string decoded_;  // the decoder's files without their suffix
    bool wltWritten_ = false;
    bool bmpMoved_ = false;
};

// The photo steps. result and fileName are updated as each step goes, so that a failure
// raised part-way leaves them as they stood.
void RunPhotoSteps(int port, int& result, std::string& fileName) {
    IdentityRecord& staging = g_state.Staging;
    char basePath[kBasePathBufferBytes] = {};
    if (BuildPhotoBasePath(staging.IdNumber, staging.Name, basePath) != 0) {
        result = KESTO_PHOTO_FAILED;
        return;
    }
    platform::RemoveLeftoversBeside(basePath);

    // The final names are taken, or seen to be takeable, before the decoder runs: it may talk
    // to the reader, so it runs only when the read can still succeed.
    std::string photoPath = WithSuffix(basePath, ".WLT");
    const int photoType = g_state.PhotoType;
    if (!WriteWholeFile(photoPath, g_state.PhotoBuffer(), kPhotoBufferBytes)) {
        result = KESTO_PHOTO_FAILED;
        return;
    }
    if (photoType == kPhotoCompressedOnly) {
        fileName = photoPath;
        return;
    }
    const bool converted = photoType == kPhotoJpeg || photoType == kPhotoBase64;  // else 0 and every value outside the table
    const char* named = !converted ? ".Bmp" : photoType == kPhotoJpeg ? ".Jpg" : ".txt";  // the file the record names
    if (platform::IsDirectoryEntry(std::string(basePath) + named)) {
        result = KESTO_PHOTO_FAILED;
        return;
    }

    WorkFolder work(basePath);
    if (!work.Made() || !work.PrepareDecoder(g_state.PhotoBuffer())) {
        result = KESTO_PHOTO_FAILED;
        return;
    }
    photoPath = WithSuffix(basePath, ".Bmp");
    if (Kesto_GetBmp(port, work.Decoded(".WLT").c_str()) != 0) {
        if (work.DecodesInPlace()) platform::RemoveFile(photoPath);  // whatever it left of a BMP
        result = KESTO_PHOTO_FAILED;
        return;
    }
    if (!converted) {
        if (work.PlaceBmp(photoPath)) fileName = photoPath;
        else result = KESTO_PHOTO_FAILED;
        return;
    }

    // Kesto_BmpToJpeg's conversion, its JPEG kept in memory: it goes to its final name (or into
    // the Base64 text) once, and no BMP is left at the name, as after a read that wrote and
    // deleted it there (a link planted at it goes too).
    fileName = WithSuffix(basePath, ".Jpg");
    platform::EncodedBytes jpeg;
    result = ConvertImageToBytes(work.Decoded(".Bmp"), fileName, &jpeg);
    platform::RemoveFile(photoPath);
    if (photoType == kPhotoJpeg) {
        // The conversion says 0 also when it encoded nothing: only a JPEG now at the name counts.
        if (result == 0 && (jpeg.empty() || !WriteWholeFile(fileName, jpeg.data(), jpeg.size()))) {
            fileName.clear();
            result = KESTO_PHOTO_FAILED;
        }
        return;
    }

    std::string jpegName = fileName;
    fileName = WithSuffix(basePath, ".txt");
    bool produced = WriteBase64Text(jpeg, fileName);
    platform::RemoveFile(jpegName);  // no JPEG is left at the name after a Base64 read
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
    kesto::BoxesAfterUnlock boxes;  // shown once the lock below is released
    kesto::StateLock lock;
    bool readerSucceeded = false;
    return kesto::ReadMessage(port, openFlag, record, &readerSucceeded);
}
