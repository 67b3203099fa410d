// The photo base path with any name, identity number, custom name, naming option and photo
// directory: the result is 0 with a path of at most 250 bytes, or -8 (-7 without a usable
// fallback folder) with the buffer untouched; the settings themselves never change.
//
// Input: 1 byte naming option, 1 byte directory choice, then four texts separated by zero
// bytes: name, identity number, custom name, directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "identity/read_message.h"
#include "photo/photo_base_path.h"
#include "platform/platform.h"
#include "reader/library_state.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "photo base path: %s\n", what);
        std::abort();
    }
}

std::string g_startDirectory;
std::string g_scratch;
std::string g_realDirectory;  // an existing folder whose name is long enough to matter

void RemoveScratch() {
    rmdir(g_realDirectory.c_str());
    rmdir(g_scratch.c_str());
}

std::vector<std::string> Texts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> texts(count);
    std::size_t t = 0;
    for (std::size_t i = 0; i < size && t < count; ++i) {
        if (data[i] == 0)
            ++t;
        else
            texts[t].push_back(static_cast<char>(data[i]));
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
    g_startDirectory = cwd;
    char folder[] = "/tmp/kesto-fuzz-base-path-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_scratch = folder;
    g_realDirectory = g_scratch + "/" + std::string(120, 'd');
    if (mkdir(g_realDirectory.c_str(), 0700) != 0) std::abort();
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kesto::g_state;
    if (size < 2) return 0;
    const int nameType = static_cast<std::int8_t>(data[0]) % 6;
    const std::uint8_t directoryChoice = data[1];
    std::vector<std::string> texts = Texts(data + 2, size - 2, 4);

    // Mostly an existing folder (itself, or with the input's text below it), else any text.
    std::string directory = texts[3];
    if (directoryChoice % 3 == 0) directory = g_realDirectory;
    if (directoryChoice % 3 == 1) directory = g_realDirectory + "/" + texts[3];
    g_state.PhotoNameType = nameType;
    g_state.CustomPhotoName = texts[2];
    g_state.PhotoDirectory = directory;

    char out[kesto::kBasePathBufferBytes + 16];
    std::memset(out, 0, sizeof out);
    const int result = kesto::BuildPhotoBasePath(texts[1].c_str(), texts[0].c_str(), out);
    if (result == 0) {
        std::size_t length = std::strlen(out);
        Check(length <= kesto::kMaxPhotoBasePathBytes, "path longer than 250 bytes");
        Check(length > 0, "empty path");
        for (std::size_t i = length; i < sizeof out; ++i) Check(out[i] == 0, "bytes written past the path");
        // A base name made of card text stays one file name inside the directory.
        if (nameType >= 1 && nameType <= 3) {
            const std::string path(out);
            const std::string folder = path.substr(0, path.rfind('/'));
            const std::string base = path.substr(path.rfind('/') + 1);
            Check(folder == directory || folder == kesto::platform::FallbackDirectory(),
                  "card text reached into the directory part");
            Check(base != "." && base != "..", "card text named a directory");
        }
    } else {
        Check(result == kesto::kPhotoBasePathTooLong || result == kesto::kNoPhotoDirectory,
              "result neither 0, -8 nor -7");
        for (char c : out) Check(c == 0, "a failed path wrote its buffer");
    }
    Check(g_state.PhotoDirectory == directory && g_state.CustomPhotoName == texts[2], "settings changed");

    if (chdir(g_startDirectory.c_str()) != 0) std::abort();  // the directory test moves the process
    return 0;
}
