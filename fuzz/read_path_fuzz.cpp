// The read steps with anything the reader may hand back: any 512-byte text area, any reported
// lengths, any status, in either mode, with any presentation and naming options. The steps
// must stay inside their buffers, leave every field of the record terminated inside its slot,
// and build a base path that fits the reads' buffer.
//
// Input: 1 byte mode, 4 bytes status, 3 x 4 bytes reported lengths (text, photo, fingerprint;
// negative: the real one), 7 bytes options, then the text area.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KestoIDCardAPI.h"
#include "identity/card_record.h"
#include "identity/field_formats.h"
#include "identity/read_message.h"
#include "photo/photo_base_path.h"
#include "reader/library_state.h"
#include "sim_control.h"

namespace {

constexpr int kPort = 1001;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "read path: %s\n", what);
        std::abort();
    }
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::int32_t Int() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    const std::uint8_t* Rest(std::size_t* n) {
        *n = size_ - (pos_ < size_ ? pos_ : size_);
        return data_ + (pos_ < size_ ? pos_ : size_);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool AllZero(const void* bytes, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

bool TerminatedIn(const char* slot, std::size_t size) { return std::memchr(slot, 0, size) != nullptr; }

void CheckRecord(const IdentityRecord& r) {
    Check(TerminatedIn(r.Name, sizeof r.Name), "Name unterminated");
    Check(TerminatedIn(r.Sex, sizeof r.Sex), "Sex unterminated");
    Check(TerminatedIn(r.Nation, sizeof r.Nation), "Nation unterminated");
    Check(TerminatedIn(r.Born, sizeof r.Born), "Born unterminated");
    Check(TerminatedIn(r.Address, sizeof r.Address), "Address unterminated");
    Check(TerminatedIn(r.IdNumber, sizeof r.IdNumber), "IdNumber unterminated");
    Check(TerminatedIn(r.Authority, sizeof r.Authority), "Authority unterminated");
    Check(TerminatedIn(r.UserLifeBegin, sizeof r.UserLifeBegin), "UserLifeBegin unterminated");
    Check(TerminatedIn(r.UserLifeEnd, sizeof r.UserLifeEnd), "UserLifeEnd unterminated");
    Check(AllZero(r.Reserved, sizeof r.Reserved), "Reserved written");
    Check(AllZero(r.PhotoFileName, sizeof r.PhotoFileName), "PhotoFileName written");
}

bool g_statusForced = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The simulator must serve its sample card, or every read would stop at the reader.
    kesto::ClearReadBuffers();
    if (kesto::ReadCardMessage(kPort, 1) != 0) {
        std::fprintf(stderr, "read path: the simulated reader does not answer on port %d\n", kPort);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kesto::g_state;
    if (g_statusForced) {
        Sim_Reset();  // the only way to take a forced status back
        g_statusForced = false;
    }
    Input in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::int32_t status = in.Int();
    const std::int32_t textLength = in.Int();
    const std::int32_t photoLength = in.Int();
    const std::int32_t fingerprintLength = in.Int();
    g_state.SexType = static_cast<std::int8_t>(in.Byte());
    g_state.NationType = static_cast<std::int8_t>(in.Byte());
    g_state.BornType = static_cast<std::int8_t>(in.Byte());
    g_state.UserLifeBType = static_cast<std::int8_t>(in.Byte());
    g_state.UserLifeEType = static_cast<std::int8_t>(in.Byte());
    g_state.LongTermType = static_cast<std::int8_t>(in.Byte());
    g_state.PhotoNameType = static_cast<std::int8_t>(in.Byte()) % 6;
    std::size_t textBytes = 0;
    const std::uint8_t* text = in.Rest(&textBytes);

    const bool fingerprintMode = (mode & 1) != 0;
    g_state.FingerprintMode = fingerprintMode ? 1 : 0;
    // A forced status replaces the reader's work: it writes neither areas nor lengths.
    if (mode & 2) {
        Sim_ForceStatus(fingerprintMode ? "SDT_ReadBaseFPMsg" : "SDT_ReadBaseMsg", -1, status);
        g_statusForced = true;
    }
    Sim_ForceLength("text", textLength);
    Sim_ForceLength("photo", photoLength);
    Sim_ForceLength("fingerprint", fingerprintLength);
    Sim_SetRawTextArea(text, static_cast<int>(textBytes > 512 ? 512 : textBytes));
    Sim_ClearLog();

    // A fingerprint buffer the read must leave alone when the reader fails.
    std::memset(g_state.FingerprintBuffer, 0x5A, sizeof g_state.FingerprintBuffer);
    kesto::ClearReadBuffers();
    const int result = kesto::ReadCardMessage(kPort, 1);
    if (result != 0) {
        Check((mode & 2) && result == status && status != 0x90, "a failed read without a failing status");
        Check(AllZero(g_state.WideRecord, sizeof g_state.WideRecord), "WideRecord filled by a failed read");
        Check(g_state.FingerprintBuffer[0] == 0x5A, "FingerprintBuffer touched by a failed read");
        return 0;
    }
    // The photo's tail past the reported length stays zero (the sample photo fills it all).
    if (photoLength >= 0 && photoLength < kesto::kPhotoBufferBytes && !(mode & 2))
        Check(AllZero(g_state.PhotoBuffer() + photoLength, static_cast<std::size_t>(kesto::kPhotoBufferBytes - photoLength)),
              "PhotoBuffer past the reported length");

    kesto::ConvertWideRecord();
    CheckRecord(g_state.Staging);
    kesto::ApplyFieldFormats();
    CheckRecord(g_state.Staging);

    char basePath[kesto::kBasePathBufferBytes] = {};
    const int built = kesto::BuildPhotoBasePath(g_state.Staging.IdNumber, g_state.Staging.Name, basePath);
    if (built == 0)
        Check(std::strlen(basePath) <= kesto::kMaxPhotoBasePathBytes, "base path too long");
    else
        Check(built == kesto::kPhotoBasePathTooLong && AllZero(basePath, sizeof basePath), "failed base path written");
    return 0;
}
