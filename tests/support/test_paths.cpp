#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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
    return "/tmp";
#endif
}

std::string FallbackFile(const std::string& name) { return FallbackDirectory() + PathSeparator() + name; }

std::string SampleCardPath() {
    return ProgramDirectory() + PathSeparator() + "sample-card" + PathSeparator() + "card.txt";
}

ScratchDirectory::ScratchDirectory(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::ostringstream name;
#ifdef _WIN32
    name << "kesto-" << tag << "-" << GetCurrentProcessId() << "-" << counter++;
#else
    name << "kesto-" << tag << "-" << getpid() << "-" << counter++;
#endif
    fs::path dir = fs::temp_directory_path() / name.str();
    fs::remove_all(dir);
    fs::create_directories(dir);
    path_ = dir.string();
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::File(const std::string& name) const { return path_ + PathSeparator() + name; }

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
