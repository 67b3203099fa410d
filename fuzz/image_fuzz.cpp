// The image conversion with any file as its source: the codecs of the imaging service (our
// own BMP reader, libjpeg and libpng on POSIX) take whatever the file holds without reading or
// writing outside their buffers, and a picture that converts keeps its width and height.
//
// Input: 1 byte choosing the destination's format (JPEG, BMP, PNG), then the source file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "photo/jpeg_conversion.h"
#include "platform/platform.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "image: %s\n", what);
        std::abort();
    }
}

std::string g_source;
std::string g_destinations[3];

void RemoveFiles() {
    std::remove(g_source.c_str());
    for (const std::string& destination : g_destinations) std::remove(destination.c_str());
}

bool Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed where the system has it: a file a run is cheaper there.
    const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string stem = folder + "/kesto-fuzz-image-" + std::to_string(getpid());
    g_source = stem + ".src";
    g_destinations[0] = stem + ".Jpg";
    g_destinations[1] = stem + ".Bmp";
    g_destinations[2] = stem + ".png";
    std::atexit(RemoveFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& destination = g_destinations[data[0] % 3];
    std::remove(destination.c_str());
    Check(Write(g_source, data + 1, size - 1), "cannot write the source file");

    Check(kesto::ConvertImageFile(g_source.c_str(), destination.c_str()) == 0, "conversion of an existing file failed");

    kesto::platform::StartImaging();
    kesto::platform::DecodedImagePtr source = kesto::platform::DecodeImageFile(g_source);
    kesto::platform::DecodedImagePtr converted = kesto::platform::DecodeImageFile(destination);
    if (converted != nullptr) {
        Check(source != nullptr, "a destination written from no picture");
        kesto::platform::DecodedImageInfo was = kesto::platform::DescribeDecodedImage(*source);
        kesto::platform::DecodedImageInfo now = kesto::platform::DescribeDecodedImage(*converted);
        Check(was.width == now.width && was.height == now.height, "the picture changed its size");
    }
    source.reset();
    converted.reset();
    kesto::platform::StopImaging();
    return 0;
}
