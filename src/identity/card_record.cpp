#include "identity/card_record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abi/sdtapi.h"
#include "platform/platform.h"
#include "reader/library_state.h"

namespace kesto {

namespace {

// One text field: where it lies in the card's text block, in the WideRecord and in the
// IdentityRecord. Its WideRecord slot is two bytes wider than the field, so it always ends
// in a UCS-2 NUL.
struct TextField {
    int cardOffset;
    int wideOffset;
    int characters;
    std::size_t recordOffset;
};

// In conversion order. The Reserved field (card bytes 220-255) is neither copied nor converted.
constexpr TextField kTextFields[] = {
    {0, 0, 15, offsetof(IdentityRecord, Name)},
    {30, 32, 1, offsetof(IdentityRecord, Sex)},
    {32, 36, 2, offsetof(IdentityRecord, Nation)},
    {36, 42, 8, offsetof(IdentityRecord, Born)},
    {52, 60, 35, offsetof(IdentityRecord, Address)},
    {122, 132, 18, offsetof(IdentityRecord, IdNumber)},
    {158, 170, 15, offsetof(IdentityRecord, Authority)},
    {188, 202, 8, offsetof(IdentityRecord, UserLifeBegin)},
    {204, 220, 8, offsetof(IdentityRecord, UserLifeEnd)},
};

// A successful reader call clears the WideRecord's first 547 bytes: the field slots (up to
// the Reserved slot's end at 276) and the first 271 bytes of the PhotoBuffer.
constexpr int kReadClearBytes = 547;
constexpr int kLongestText = kCardTextBytes / 2;

static_assert(kReadClearBytes <= kWideRecordBytes, "the cleared part lies inside the WideRecord");

unsigned int Bounded(unsigned int length, unsigned int capacity) { return length < capacity ? length : capacity; }

}  // namespace

void ClearReadBuffers() {
    std::memset(&g_state.Staging, 0, sizeof g_state.Staging);
    std::memset(g_state.WideRecord, 0, sizeof g_state.WideRecord);
}

int ReadCardMessage(int port, int openFlag) {
    // Zeroed, so an area the reader leaves short never hands on stale stack bytes; the
    // fingerprint area only where the reader is given it.
    unsigned char text[kReaderTextAreaBytes] = {};
    unsigned char photo[kReaderDataAreaBytes] = {};
    unsigned char fingerprint[kReaderDataAreaBytes];
    unsigned int textLength = 0;
    unsigned int photoLength = 0;
    unsigned int fingerprintLength = 0;

    const bool fingerprintMode = g_state.FingerprintMode != 0;
    if (fingerprintMode) std::memset(fingerprint, 0, sizeof fingerprint);
    int status = fingerprintMode ? SDT_ReadBaseFPMsg(port, text, &textLength, photo, &photoLength, fingerprint,
                                                     &fingerprintLength, openFlag)
                                 : SDT_ReadBaseMsg(port, text, &textLength, photo, &photoLength, openFlag);
    if (status != kReaderOk && status != 0) return status;

    std::memset(g_state.WideRecord, 0, kReadClearBytes);
    if (fingerprintMode) std::memset(g_state.FingerprintBuffer, 0, sizeof g_state.FingerprintBuffer);

    // The text length is not looked at: the card's text block is the area's first 256 bytes.
    for (const TextField& field : kTextFields) {
        std::memcpy(g_state.WideRecord + field.wideOffset, text + field.cardOffset,
                    static_cast<std::size_t>(field.characters) * 2);
    }
    // A reported length above the 1024-byte buffers copies 1024 bytes.
    std::memcpy(g_state.PhotoBuffer(), photo, Bounded(photoLength, kPhotoBufferBytes));
    if (fingerprintMode) {
        std::memcpy(g_state.FingerprintBuffer, fingerprint, Bounded(fingerprintLength, kFingerprintBufferBytes));
    }
    return 0;
}

void WideToAnsi(const unsigned char* source, char* destination, int n) {
    if (n <= 0) return;
    std::uint16_t units[kLongestText + 1];
    const int limit = n / 2 < kLongestText ? n / 2 : kLongestText;
    int count = 0;
    for (; count < limit; ++count) {
        std::uint16_t unit = static_cast<std::uint16_t>(source[2 * count] | (source[2 * count + 1] << 8));
        if (unit == 0) break;
        units[count] = unit;
    }
    units[count] = 0;
    platform::WideToAnsi(units, destination, n);
}

void ConvertWideRecord() {
    char* record = reinterpret_cast<char*>(&g_state.Staging);
    for (const TextField& field : kTextFields) {
        WideToAnsi(g_state.WideRecord + field.wideOffset, record + field.recordOffset, field.characters * 2);
    }
}

}  // namespace kesto
