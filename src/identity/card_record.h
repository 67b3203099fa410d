// The card's text block, the wide staging record and their conversion into the caller's record.
#pragma once

namespace kesto {

// The reader's text message: 128 UCS-2LE units, fields back to back, padded, no terminators.
constexpr int kCardTextBytes = 256;
// The areas handed to the reader for one read.
constexpr int kReaderTextAreaBytes = 512;
constexpr int kReaderDataAreaBytes = 1024;

// Zero-fills the staging IdentityRecord and the whole WideRecord, PhotoBuffer included: the
// first step of every read, whatever its mode.
void ClearReadBuffers();

// Asks the reader for the card's text and photo (with FingerprintMode set, also its
// fingerprint data) and copies them into the WideRecord, the PhotoBuffer and the
// FingerprintBuffer. 0 on success (reader status 0x90 or 0); any other status unchanged,
// with nothing cleared or copied.
int ReadCardMessage(int port, int openFlag);

// Converts the zero-terminated UCS-2LE text at source into at most n bytes of the ANSI code
// page, terminator included where it fits. Reads at most n / 2 units (and never more than a
// whole text block's 128) before the terminator, which is where a WideRecord slot's zero
// tail lies. The outcome is not reported.
void WideToAnsi(const unsigned char* source, char* destination, int n);

// The nine WideToAnsi steps from the WideRecord into the staging IdentityRecord.
void ConvertWideRecord();

}  // namespace kesto
