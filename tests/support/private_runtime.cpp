// Each test program runs with a fresh folder of its own as $XDG_RUNTIME_DIR and, where it may
// (root on Linux), a /tmp of its own in a mount namespace of its own, both set up before main,
// so that the library's fallback folder and its fixed photo file /tmp/temp.jpg belong to this
// process and the children it starts alone, and no other program using them at the same moment
// can change a result. Without root, or for a build inside /tmp (which the private one would
// hide), /tmp is the system's: a test of the fixed file can meet another program's. (Windows
// tests run in the build's own Wine prefix.)
#ifndef _WIN32
#include <stdlib.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

namespace {

// Set for the children a test starts, which share their parent's folders.
constexpr char kSetUp[] = "KESTO_TEST_PRIVATE_RUNTIME";

bool InsideTmp(const std::string& path) { return path.compare(0, 5, "/tmp/") == 0; }

void UsePrivateTmp() {
#ifdef __linux__
    std::error_code ignored;
    if (InsideTmp(std::filesystem::canonical("/proc/self/exe", ignored).string()) ||
        InsideTmp(std::filesystem::current_path(ignored).string()))
        return;
    // The tmpfs is mounted only once nothing of this namespace propagates back to the system's.
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    mount("kesto-test-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
#endif
}

class PrivateRuntime {
public:
    PrivateRuntime() {
        if (getenv(kSetUp) != nullptr) return;
        UsePrivateTmp();
        std::string pattern = (std::filesystem::temp_directory_path() / "kesto-run-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) return;
        path_ = pattern;
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
        setenv(kSetUp, path_.c_str(), 1);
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
