// The read flow shared by the two read exports.
#pragma once

#include <cstddef>

#include "KestoIDCardAPI.h"

namespace kesto {

// PhotoType (Kesto_SetPhotoType): the files a read produces; 0 and every other value, the BMP.
constexpr int kPhotoJpeg = 1;
constexpr int kPhotoBase64 = 2;
constexpr int kPhotoCompressedOnly = 3;
constexpr int kPhotoNone = 4;

// Both reads build the photo base path into a zero-filled buffer of this size.
constexpr std::size_t kBasePathBufferBytes = 255;

// Runs one whole read on the caller's record (the caller holds the state lock). Returns the
// read's result; *readerSucceeded tells whether the reader delivered the card's data, which
// a reader status that looks like a read's own result (1) cannot tell.
int ReadMessage(int port, int openFlag, IdentityRecord* record, bool* readerSucceeded);

}  // namespace kesto
