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
    return WriteWholeFile(textPath, text.data(), static_cast<std::size_t>(length));
}

// A folder of the read's own beside the photo files: the decoder and the conversion write
// there, and each file they made is renamed into place, which replaces whatever was planted
// at the name (a link, a FIFO, another user's file) instead of writing through it.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& basePath) : path_(platform::CreateWorkDirectory(BasePathFolder(basePath))) {
        // Where the work folder's paths are too long for the decoder (Windows, within a dozen
        // bytes of MAX_PATH), it decodes at the final names, which this read takes first.
        decoded_ = path_.size() + kLongestWorkName <= platform::LongestPlainPath() ? File("") : basePath;
    }
    ~WorkFolder() {
        if (path_.empty()) return;
        for (const char* suffix : {".WLT", ".Bmp", ".Jpg"}) platform::RemoveFile(File(suffix));
        platform::RemoveEmptyDirectory(path_);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    // Short names inside, so that the folder's paths are hardly longer than the final ones.
    std::string File(const char* suffix) const { return path_ + platform::PathSeparator() + "p" + suffix; }
    // The files the decoder reads and writes.
    std::string Decoded(const char* suffix) const { return decoded_ + suffix; }
    bool DecodesInPlace() const { return decoded_ != File(""); }

    // Puts the compressed photo where the decoder reads it. Where it decodes at the final
    // names (whose .WLT the read wrote), the BMP's name is cleared instead, so that only a BMP
    // the decoder made can be there afterwards.
    bool PrepareDecoder(const unsigned char* photo) const {
        if (!DecodesInPlace()) return WriteWholeFile(Decoded(".WLT"), photo, kPhotoBufferBytes);
        platform::RemoveFile(Decoded(".Bmp"));
        return !platform::EntryExists(Decoded(".Bmp"));
    }
    // The decoded file at its final name; false when there is none.
    bool PlaceDecoded(const char* suffix, const std::string& finalPath) const {
        return DecodesInPlace() ? platform::IsRegularFile(finalPath) : MoveIntoPlace(Decoded(suffix), finalPath);
    }
    bool MoveIntoPlace(const std::string& from, const std::string& finalPath) const {
        return platform::MoveIntoPlace(from, finalPath, platform::FileAccess::OwnerOnly);
    }
    // Leaves no file at finalPath, as a read that wrote and deleted it there would. The file
    // made here first takes the name, so that a link planted at it goes too.
    void Discard(const std::string& from, const std::string& finalPath) const {
        if (from != finalPath) MoveIntoPlace(from, finalPath);
        platform::RemoveFile(finalPath);
    }

private:
    static constexpr std::size_t kLongestWorkName = 6;  // a separator, "p" and a suffix such as ".Jpg"
    std::string path_;
    std::string decoded_;  // the decoder's files without their suffix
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
        if (work.PlaceDecoded(".Bmp", photoPath)) fileName = photoPath;
        else result = KESTO_PHOTO_FAILED;
        return;
    }

    fileName = WithSuffix(basePath, ".Jpg");
    const std::string jpeg = work.File(".Jpg");
    result = Kesto_BmpToJpeg(work.Decoded(".Bmp").c_str(), jpeg.c_str());
    work.Discard(work.Decoded(".Bmp"), photoPath);  // the BMP of an earlier read at this name goes, as this one does
    if (photoType == kPhotoJpeg) {
        // The conversion says 0 also when it wrote nothing: only a JPEG now at the name counts.
        if (result == 0 && !work.MoveIntoPlace(jpeg, fileName)) {
            fileName.clear();
            result = KESTO_PHOTO_FAILED;
        }
        return;
    }

    std::string jpegName = fileName;
    fileName = WithSuffix(basePath, ".txt");
    bool produced = WriteBase64Text(jpeg, fileName);
    work.Discard(jpeg, jpegName);  // no JPEG is left at the name after a Base64 read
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
