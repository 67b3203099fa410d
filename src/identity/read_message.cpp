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

// The decoder's run: a ".WLT" of the read's own for it to read and a ".Bmp" for it to write,
// which the read made first (O_CREAT|O_EXCL) beside the photo files, so that nothing planted at
// a name (a link, a FIFO, another user's file) is written through; the BMP then takes its final
// name by one rename. Where others may swap entries of the photo folder (one writable by others
// and not sticky), the two files go to the user's private folder and the BMP is copied to its
// name. Where their paths are too long for the decoder (Windows, near MAX_PATH), it decodes at
// the final names, the .WLT of which this read wrote.
class DecoderRun {
public:
    explicit DecoderRun(const std::string& basePath) : basePath_(basePath) {}
    ~DecoderRun() {
        if (stem_.empty()) return;
        platform::RemoveFile(stem_ + ".WLT");
        if (!bmpMoved_) platform::RemoveFile(stem_ + ".Bmp");  // whatever the decoder left in it
    }
    DecoderRun(const DecoderRun&) = delete;
    DecoderRun& operator=(const DecoderRun&) = delete;

    // Puts the compressed photo where the decoder reads it and makes the file it writes. Where
    // it decodes at the final names, the BMP's name is cleared instead, so that only a BMP the
    // decoder made can be there afterwards.
    bool Prepare(const unsigned char* photo) {
        copied_ = platform::OthersCanReplaceEntries(basePath_);
        const std::string beside = copied_ ? PrivatePlace() : basePath_;
        if (beside.empty()) return false;
        if (copied_) platform::RemoveLeftoversBeside(beside);
        stem_ = platform::CreateDecoderFiles(beside, photo, kPhotoBufferBytes);
        if (stem_.empty()) return false;
        if (stem_.size() + kLongestSuffix <= platform::LongestPlainPath()) return true;
        platform::RemoveFile(stem_ + ".WLT");
        platform::RemoveFile(stem_ + ".Bmp");
        stem_.clear();
        inPlace_ = true;
        platform::RemoveFile(Decoded(".Bmp"));
        return !platform::EntryExists(Decoded(".Bmp"));
    }
    // The files the decoder reads and writes.
    std::string Decoded(const char* suffix) const { return (inPlace_ ? basePath_ : stem_) + suffix; }
    bool DecodesInPlace() const { return inPlace_; }

    // After a decoder that reported success: a BMP it did not write into goes, so that the
    // steps after it find none, as where it made no file.
    void DropUnwrittenBmp() {
        if (!inPlace_ && platform::RegularFileSize(Decoded(".Bmp")) <= 0) platform::RemoveFile(Decoded(".Bmp"));
    }

    // The decoded BMP at its final name; false when there is none.
    bool PlaceBmp(const std::string& finalPath) {
        if (inPlace_) return platform::IsRegularFile(finalPath);
        if (!copied_) return bmpMoved_ = platform::MoveOwnNewFile(Decoded(".Bmp"), finalPath, platform::FileAccess::OwnerOnly);
        platform::FileBytes bmp;
        return platform::ReadRegularFile(Decoded(".Bmp"), kLargestDecodedBmpBytes, &bmp) &&
               WriteWholeFile(finalPath, bmp.data.get(), bmp.size);
    }

private:
    // A name in the user's private folder; empty when that folder is refused.
    static std::string PrivatePlace() {
        const std::string folder = platform::FallbackDirectory();
        return folder.empty() ? folder : folder + platform::PathSeparator() + "p";
    }

    static constexpr std::size_t kLongestSuffix = 4;                // ".Bmp", ".WLT"
    static constexpr std::size_t kLargestDecodedBmpBytes = 1 << 20;  // the card's photo takes 38,610
    std::string basePath_;
    std::string stem_;  // the two files' path without suffix; empty while there are none
    bool copied_ = false;
    bool inPlace_ = false;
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

    DecoderRun work(basePath);
    if (!work.Prepare(g_state.PhotoBuffer())) {
        result = KESTO_PHOTO_FAILED;
        return;
    }
    photoPath = WithSuffix(basePath, ".Bmp");
    if (Kesto_GetBmp(port, work.Decoded(".WLT").c_str()) != 0) {
        if (work.DecodesInPlace()) platform::RemoveFile(photoPath);  // whatever it left of a BMP
        result = KESTO_PHOTO_FAILED;
        return;
    }
    work.DropUnwrittenBmp();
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
