#include "reading/card_read.h"

#include <array>
#include <cstring>
#include <optional>

#include "KestoIDCardAPI.h"
#include "cards/card_text.h"
#include "library/photo_base64.h"
#include "library/reader_session.h"
#include "output/exit_status.h"
#include "output/record_view.h"
#include "system/files.h"
#include "system/platform.h"
#include "system/wipe.h"

namespace kesto_cli {

namespace {

constexpr int kPhotoNone = 4;
constexpr int kPhotoBase64 = 2;
constexpr int kPhotoDirectoryMode = 2;

// Every setter is called on every read, so the options in force are exactly the ones given.
void ApplySettings(const ReadOptions& o) {
    Kesto_SetPhotoType(o.photoType);
    // An absolute folder: the library makes it the current directory, so a relative one would
    // not be found again from there.
    std::string folder = o.photoPathMode == kPhotoDirectoryMode ? AbsolutePath(o.photoDirectory) : std::string();
    int result = Kesto_SetPhotoPath(o.photoPathMode, folder.c_str());
    if (result != 0)
        throw Failure(ExitStatus::FileOperation,
                      "photo folder " + PathToUtf8(o.photoDirectory) + " cannot be used (" + ResultText(result) + ")");
    Kesto_SetPhotoNameEx(o.photoNameType, o.customPhotoName.c_str());
    Kesto_SetSexType(o.sexType);
    Kesto_SetNationType(o.nationType);
    Kesto_SetBornType(o.bornType);
    Kesto_SetUserLifeBType(o.userLifeBType);
    Kesto_SetUserLifeEType(o.userLifeEType, o.longTermType);
}

void WipeCard(kesto::cards::CardText& card) {
    for (kesto::cards::CardField& f : card.fields) Wipe(f.value);
    for (kesto::cards::CardWarning& w : card.warnings) Wipe(w.message);
    Wipe(card.rawTextBase64);
}

bool AllZero(const IdentityRecord& record) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Why the photo that was asked for is not there; empty when it is.
std::string PhotoProblem(const ReadOptions& o, int result, const std::string& photoPath) {
    if (result == KESTO_PHOTO_FAILED) return "the photo file could not be produced (result 1)";
    if (result == KESTO_E_NO_SOURCE) return "the decoded photo could not be converted (result -9)";
    if (o.photoType == kPhotoNone) return {};
    if (photoPath.empty()) return "the read named no photo file";
    if (!FileExists(photoPath)) return PathToUtf8(photoPath) + " was not written";
    return {};
}

// The photo file's bytes in Base64 into the view (--embed-photo); a file that cannot be read
// is the read's problem.
void EmbedPhoto(const ReadOptions& o, const std::string& photoPath, CardRead& read) {
    ReadView& view = read.view;
    view.embedPhoto = true;
    if (photoPath.empty()) return;
    int embedded = o.photoType == kPhotoBase64 ? (ReadWholeFile(photoPath, view.photoBase64) ? 0 : KESTO_E_FILE_READ)
                                               : EncodeFileBase64(photoPath, view.photoBase64);
    view.photoEmbedded = embedded == 0;
    if (embedded != 0)
        read.problem = PathToUtf8(photoPath) + " could not be read for --embed-photo (" + ResultText(embedded) + ")";
}

}  // namespace

CardRead ReadCard(const ReadOptions& o, int selectedPort) {
    ApplySettings(o);
    // A reader whose search announces a card only until it is read would not find it again.
    std::optional<ReaderSession> session;
    if (selectedPort == 0) {
        session.emplace(ResolvePort(o.port));
        session->SelectCard();
    }
    int port = selectedPort != 0 ? selectedPort : session->port();
    // The card's raw text first, for its type: then a reader failure leaves no photo file behind.
    std::array<unsigned char, 256> block = ReadTextBlock(port);
    kesto::cards::CardText card = kesto::cards::DescribeCardText(block.data());
    Wipe(block.data(), block.size());

    IdentityRecord record;
    std::memset(&record, 0, sizeof record);
    char fingerprintPath[512];
    std::memset(fingerprintPath, 0, sizeof fingerprintPath);
    int result = o.fingerprint ? Kesto_ReadFPMsg(port, kPortOpened, &record, fingerprintPath)
                               : Kesto_ReadMsg(port, kPortOpened, &record);
    bool recordWritten = result == 0 || result == KESTO_E_NO_SOURCE || (result == KESTO_PHOTO_FAILED && !AllZero(record));
    if (!recordWritten) throw Failure(ExitStatus::ReadFailed, "read card failed: " + ReaderStatusText(result));

    CardRead read;
    ReadView& view = read.view;
    view.port = port;
    view.cardType = kesto::cards::CardTypeName(card.type);
    view.fields = CardFields(record, card);
    view.warnings = card.warnings;
    std::string photoPath = SlotText(record.PhotoFileName, sizeof record.PhotoFileName);
    const std::string fingerprint = SlotText(fingerprintPath, sizeof fingerprintPath);
    read.problem = PhotoProblem(o, result, photoPath);
    // The library's 1 is also a fingerprint file not made: the photo it made is still named.
    const bool fingerprintFailed = o.fingerprint && result == KESTO_PHOTO_FAILED && fingerprint.empty() &&
                                   (o.photoType == kPhotoNone || (!photoPath.empty() && FileExists(photoPath)));
    if (fingerprintFailed) read.problem = "the fingerprint file could not be produced (result 1)";
    // The library's own folder refused: the folder and why, rather than the photo's plain failure.
    if (result == KESTO_PHOTO_FAILED && o.photoPathMode == 0) {
        std::string folder = PrivatePhotoFolderProblem();
        if (!folder.empty() && !fingerprintFailed) {
            read.problem = "photo folder " + folder;
            read.problemStatus = ExitStatus::FileOperation;
        }
    }
    if (!read.problem.empty() && !fingerprintFailed) {
        view.fields.back().present = false;  // no photo file to name
        photoPath.clear();
    }
    if (o.fingerprint)
        view.fields.push_back({"fingerprint_file_name", "Fingerprint file", PathToUtf8(fingerprint), !fingerprint.empty()});
    if (o.embedPhoto) EmbedPhoto(o, photoPath, read);
    // The view holds the card from here on (and wipes it in its turn).
    WipeCard(card);
    Wipe(&record, sizeof record);
    return read;
}

}  // namespace kesto_cli
