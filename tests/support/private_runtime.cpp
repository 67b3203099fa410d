// Each test program runs with a fresh folder of its own as $XDG_RUNTIME_DIR, set before main,
// so that the library's fallback folder and fixed photo file belong to this process alone and
// no other program using them at the same moment can change a result (POSIX; Windows tests
// run in the build's own Wine prefix).
#ifndef _WIN32
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateRuntime {
public:
    PrivateRuntime() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kesto-run-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) return;
        path_ = pattern;
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~PrivateRuntime() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

const PrivateRuntime g_runtime;

}  // namespace
#endif
