// Image file conversion through the platform's imaging service: the image objects, the
// service's start and stop, and the load and save steps behind Kesto_BmpToJpeg.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kesto {

// One in-memory image. While any image object exists the imaging service may run; when the
// last one goes, the service is stopped.
class ImageObject {
public:
    ImageObject();
    ~ImageObject();
    ImageObject(const ImageObject&) = delete;
    ImageObject& operator=(const ImageObject&) = delete;

    bool Empty() const { return bitmap.width == 0; }

    platform::Bitmap bitmap;
};

// Decodes the file at path into image; false (image left empty) when the service cannot.
bool LoadImageFile(const std::string& path, ImageObject* image);

// Encodes image with the encoder that the extension of path selects into *bytes; false when
// it cannot (*bytes then holds nothing of use).
bool EncodeImageFile(const ImageObject& image, const std::string& path, platform::EncodedBytes* bytes);

// Encodes image as above and puts the result at path; false when nothing was written (an
// existing file is then as it was).
bool SaveImageFile(const ImageObject& image, const std::string& path);

// The extension of the file-name part of path: from its last dot to the end, or empty.
std::string FileExtension(const std::string& path);

// The first encoder one of whose patterns has that extension, letter case aside; null if none.
const platform::ImageEncoder* FindEncoder(const std::vector<platform::ImageEncoder>& encoders,
                                          const std::string& extension);

// The whole conversion: KESTO_E_NO_SOURCE when no entry named source exists, else 0.
int ConvertImageFile(const char* source, const char* destination);

// The conversion without its file: the file source encoded as the extension of destination
// selects, into *bytes, which stay empty when it cannot be. KESTO_E_NO_SOURCE when no entry
// named source exists, else 0, as ConvertImageFile.
int ConvertImageToBytes(const std::string& source, const std::string& destination, platform::EncodedBytes* bytes);

// Stops the service if it still runs; called when the library is unloaded.
void StopImagingAtUnload();

namespace testing {
int ImageObjectCount();
bool ImagingRunning();
}  // namespace testing

}  // namespace kesto
