#include <climits>
#include <cstdio>
#include <cstring>

#include "KestoIDCardAPI.h"
#include "commands.h"
#include "exit_status.h"
#include "files.h"
#include "photo_base64.h"
#include "platform.h"
#include "record_view.h"

namespace kesto_cli {

namespace {

// The decoder's kind follows the port; without one, a USB reader's.
constexpr int kDefaultDecodePort = 1001;

Failure FileFailure(const std::string& message) { return Failure(ExitStatus::FileOperation, message); }

std::string Stem(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    std::string::size_type dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

}  // namespace

void RunPhotoDecode(const std::string& wltPath, int port, std::ostream& out) {
    if (!FileExists(wltPath)) throw FileFailure("cannot read " + PathToUtf8(wltPath));
    int result = Kesto_GetBmp(port != 0 ? port : kDefaultDecodePort, wltPath.c_str());
    if (result != 0) throw FileFailure("decoding " + PathToUtf8(wltPath) + " failed (" + ResultText(result) + ")");
    // The decoder writes the BMP beside the file, the extension replaced.
    for (const char* extension : {".Bmp", ".bmp", ".BMP"}) {
        std::string bmp = Stem(wltPath) + extension;
        if (FileExists(bmp)) {
            out << PathToUtf8(bmp) << "\n";
            return;
        }
    }
    throw FileFailure("the decoder reported success but wrote no BMP beside " + PathToUtf8(wltPath));
}

void RunPhotoConvert(const std::string& in, const std::string& outPath, std::ostream& out) {
    // The export reports only a missing source: convert into a fresh name and look at what
    // came out, so a failed conversion neither passes for success nor touches OUT.
    std::string scratch = UnusedSiblingName(outPath);
    if (scratch.empty()) throw FileFailure("no free scratch name beside " + PathToUtf8(outPath));
    int result = Kesto_BmpToJpeg(in.c_str(), scratch.c_str());
    if (result != 0) {
        std::remove(scratch.c_str());
        throw FileFailure("converting " + PathToUtf8(in) + " failed: no such file (" + ResultText(result) + ")");
    }
    if (!FileExists(scratch))
        throw FileFailure("converting " + PathToUtf8(in) + " to " + PathToUtf8(outPath) +
                          " wrote nothing: not an image, no format for that extension, or the folder cannot be written");
    if (!MoveOnto(scratch, outPath)) {
        std::remove(scratch.c_str());
        throw FileFailure("cannot write " + PathToUtf8(outPath));
    }
    out << PathToUtf8(outPath) << "\n";
}

void RunPhotoBase64(const std::string& path, std::ostream& out) {
    std::string text;
    int result = EncodeFileBase64(path, text);
    if (result != 0) throw FileFailure("cannot read " + PathToUtf8(path) + " (" + ResultText(result) + ")");
    out << text << "\n";
}

void RunPhotoUnbase64(const std::string& textPath, std::ostream& out) {
    std::string text;
    if (!ReadWholeFile(textPath, text)) throw FileFailure("cannot read " + PathToUtf8(textPath));
    // A text file ends in a line break, which Base64 does not skip.
    std::size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw FileFailure(PathToUtf8(textPath) + " is too large");
    char photoPath[300];
    std::memset(photoPath, 0, sizeof photoPath);
    int result = Kesto_StrBase64ToPhoto(text.data(), static_cast<int>(text.size()), photoPath);
    if (result != 0) throw FileFailure("writing the photo file failed (" + ResultText(result) + ")");
    out << PathToUtf8(SlotText(photoPath, sizeof photoPath)) << "\n";
}

}  // namespace kesto_cli
