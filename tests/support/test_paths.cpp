#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kesto_test {

namespace fs = std::filesystem;

std::string ProgramPath() {
#ifdef _WIN32
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer);
#else
    char buffer[4096] = {};
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
}

std::string ProgramDirectory() {
    std::string path = ProgramPath();
    return path.substr(0, path.find_last_of("\\/"));
}

char PathSeparator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string FallbackDirectory() {
#ifdef _WIN32
    return "C:";
#else
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // the test program's own, see private_runtime.cpp
    return std::string(runtime != nullptr ? runtime : "") + "/KestoIDCardAPI";
#endif
}

std::string FallbackFile(const std::string& name) { return FallbackDirectory() + PathSeparator() + name; }

std::string SampleCardPath() {
    return ProgramDirectory() + PathSeparator() + "sample-card" + PathSeparator() + "card.txt";
}

namespace {
// Removes the folder and what it holds; true when it is gone. On Windows one entry at a time
// (a link is removed, never followed): under Wine, std::filesystem::remove_all spins for ever
// on a Unix link whose target is gone.
bool RemoveTree(const std::string& dir) {
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = dir + "\\" + name;
            bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            if (folder) {
                RemoveTree(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
    return GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
#else
    std::error_code error;
    fs::remove_all(dir, error);
    return !fs::exists(fs::symlink_status(dir, error));
#endif
}
}  // namespace

ScratchDirectory::ScratchDirectory(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::ostringstream name;
#ifdef _WIN32
    name << "kesto-" << tag << "-" << GetCurrentProcessId() << "-" << counter++;
#else
    name << "kesto-" << tag << "-" << getpid() << "-" << counter++;
#endif
    // Under Wine every process has the same id: a folder an earlier run could not remove
    // (a link Wine cannot delete) is passed over.
    fs::path dir = fs::temp_directory_path() / name.str();
    for (int n = 0; !RemoveTree(dir.string()); ++n)
        dir = fs::temp_directory_path() / (name.str() + "-" + std::to_string(n));
    fs::create_directories(dir);
    path_ = dir.string();
}

ScratchDirectory::~ScratchDirectory() { RemoveTree(path_); }

std::string ScratchDirectory::File(const std::string& name) const { return path_ + PathSeparator() + name; }

#ifdef _WIN32
namespace {
// The Unix spelling of a Windows path, from Wine's own kernel32; empty outside Wine.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return std::string();
    std::wstring wide(fs::path(path).wstring());
    char* unix = toUnix(wide.c_str());
    if (unix == nullptr) return std::string();
    std::string result(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}
}  // namespace
#endif

#ifdef _WIN32
namespace {
// Starts a Unix program, which Wine runs given by its path on the drive of the host's root,
// and waits until done(), which its handle cannot tell, holds (ten seconds at most).
bool RunOnUnixSide(const std::string& program, const std::string& arguments, bool (*done)(const std::string&),
                   const std::string& path) {
    std::string command = program + " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int tries = 0; tries < 200; ++tries) {
        if (done(path)) return true;
        Sleep(50);
    }
    return false;
}

bool EntryThere(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}
}  // namespace
#endif

bool MakeSymbolicLink(const std::string& target, const std::string& link, std::string* why) {
#ifdef _WIN32
    std::string unixTarget = UnixPath(target), unixLink = UnixPath(link);
    if (unixTarget.empty() || unixLink.empty()) {
        *why = "no symbolic links without Wine's Unix side";
        return false;
    }
    if (!RunOnUnixSide("Z:\\bin\\ln", "-s \"" + unixTarget + "\" \"" + unixLink + "\"", EntryThere, link)) {
        *why = "ln made no link";
        return false;
    }
    return true;
#else
    std::error_code error;
    fs::create_symlink(target, link, error);
    if (error) *why = "cannot make a symbolic link: " + error.message();
    return !error;
#endif
}

bool RemoveSymbolicLink(const std::string& link) {
#ifdef _WIN32
    // Wine's own delete reaches what a Unix link leads to.
    std::string unixLink = UnixPath(link);
    return !unixLink.empty() &&
           RunOnUnixSide("Z:\\bin\\rm", "-f \"" + unixLink + "\"", [](const std::string& p) { return !EntryThere(p); }, link);
#else
    std::error_code error;
    return fs::remove(link, error) && !error;
#endif
}

bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

long FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace kesto_test
