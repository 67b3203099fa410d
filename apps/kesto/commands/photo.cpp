// kesto photo: decode, convert, base64 and unbase64, each a photo export of the library.
#include <cstdio>
#include <cstring>
#include <memory>

#include "KestoIDCardAPI.h"
#include "commands/command.h"
#include "commands/option_kinds.h"
#include "library/photo_base64.h"
#include "output/exit_status.h"
#include "output/record_view.h"
#include "system/files.h"
#include "system/platform.h"

namespace kesto_cli {

namespace {

// The decoder's kind follows the port; without one, a USB reader's.
constexpr int kDefaultDecodePort = 1001;

// The text of the largest file the encoding export takes, with room for line breaks.
constexpr long long kLargestText = (KESTO_MAX_BASE64_FILE_BYTES + 2LL) / 3 * 4 + 1024;

Failure FileFailure(const std::string& message) { return Failure(ExitStatus::FileOperation, message); }

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// What keeps text from being Base64 as an encoder writes it (groups of four characters of the
// alphabet, at most two '=' at the very end); empty when nothing does.
std::string Base64TextFault(const std::string& text) {
    std::size_t body = text.find_last_not_of('=') + 1;  // 0 when all of it is '='
    for (std::size_t i = 0; i < body; ++i)
        if (!InAlphabet(text[i])) return "character " + std::to_string(i + 1) + " is outside the Base64 alphabet";
    if (body == 0 || text.size() - body > 2) return "too many '=' at its end";
    if (text.size() % 4 != 0) return "its length, " + std::to_string(text.size()) + ", is not a multiple of 4";
    return std::string();
}

std::string Stem(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    std::string::size_type dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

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
    if (result != 0) {
        std::string why = Base64Refusal(path);
        throw FileFailure("cannot read " + PathToUtf8(path) + (why.empty() ? "" : ": " + why) + " (" +
                          ResultText(result) + ")");
    }
    out << text << "\n";
}

void RunPhotoUnbase64(const std::string& textPath, std::ostream& out) {
    std::string text;
    if (!ReadWholeFile(textPath, text, kLargestText))
        throw FileFailure("cannot read " + PathToUtf8(textPath) + ": " +
                          (InspectFile(textPath) == FileKind::Regular ? "larger than the text of the largest photo file"
                                                                      : Base64Refusal(textPath)));
    // A text file ends in a line break, which Base64 does not skip.
    std::size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    // The export decodes whatever it is given: refuse what no encoder wrote.
    if (text.empty()) throw FileFailure(PathToUtf8(textPath) + " holds no Base64 text");
    std::string fault = Base64TextFault(text);
    if (!fault.empty()) throw FileFailure(PathToUtf8(textPath) + " is not Base64 text: " + fault);
    char photoPath[4096];  // the fixed file's path: 12 bytes on Windows, up to PATH_MAX on Linux
    std::memset(photoPath, 0, sizeof photoPath);
    int result = Kesto_StrBase64ToPhoto(text.data(), static_cast<int>(text.size()), photoPath);
    if (result != 0) throw FileFailure("writing the photo file failed (" + ResultText(result) + ")");
    out << PathToUtf8(SlotText(photoPath, sizeof photoPath)) << "\n";
}

// The photo commands' arguments, as given.
struct PhotoArguments {
    std::string in;
    std::string out;
    int port = 0;  // decode: the port the photo came from (0: a USB reader's)
};

}  // namespace

void DeclarePhoto(CommandTable& commands) {
    auto a = std::make_shared<PhotoArguments>();
    CLI::App* photo = commands.Add(nullptr, "photo", "the photo conversions",
                                   "usage: kesto photo decode FILE.wlt [--port N] | convert IN OUT | base64 FILE | unbase64 TEXTFILE");
    photo->require_subcommand(1);
    CLI::App* decode = commands.Add(photo, "decode", "decode a compressed photo into a BMP beside it (Kesto_GetBmp)",
                                    "usage: kesto photo decode FILE.wlt [--port N]",
                                    [a](std::ostream& out) { RunPhotoDecode(a->in, a->port, out); });
    if (commands.Named(decode)) {
        decode->add_option("FILE", a->in, "the .wlt file")->required();
        decode->add_option("--port", a->port, "port of the reader it came from: picks the decoder's kind (default 1001)")
            ->type_name("N")->check(ReaderPortCheck());
    }
    CLI::App* convert = commands.Add(photo, "convert", "convert an image; OUT's extension picks the format (Kesto_BmpToJpeg)",
                                     "usage: kesto photo convert IN OUT",
                                     [a](std::ostream& out) { RunPhotoConvert(a->in, a->out, out); });
    if (commands.Named(convert)) {
        convert->add_option("IN", a->in, "the image to convert")->required();
        convert->add_option("OUT", a->out, "the file to write")->required();
    }
    CLI::App* base64 = commands.Add(photo, "base64", "print a file as Base64 text (Kesto_PhotoToStrBase64)",
                                    "usage: kesto photo base64 FILE",
                                    [a](std::ostream& out) { RunPhotoBase64(a->in, out); });
    if (commands.Named(base64)) base64->add_option("FILE", a->in, "the file")->required();
    CLI::App* unbase64 = commands.Add(photo, "unbase64", "decode Base64 text into the fixed photo file (Kesto_StrBase64ToPhoto)",
                                      "usage: kesto photo unbase64 TEXTFILE",
                                      [a](std::ostream& out) { RunPhotoUnbase64(a->in, out); });
    if (commands.Named(unbase64)) unbase64->add_option("TEXTFILE", a->in, "the file holding the text")->required();
}

}  // namespace kesto_cli
