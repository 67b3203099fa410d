// A clean set of photo settings and a scratch directory for each test; the process's current
// directory, which the directory test changes, is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/platform.h"
#include "reader/library_state.h"

namespace kesto::test {

// The same text as the file system spells it: GBK on Windows, UTF-8 on POSIX.
inline std::string Native(const std::string& gbk, const std::string& utf8) {
#ifdef _WIN32
    (void)utf8;
    return gbk;
#else
    (void)gbk;
    return utf8;
#endif
}

class PhotoSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDirectory_ = std::filesystem::current_path();
        ResetSettings();
        std::random_device random;
        scratch_ = std::filesystem::temp_directory_path() /
                   ("kesto_photo_" + std::to_string(random()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(scratch_);
    }

    void TearDown() override {
        std::filesystem::current_path(savedDirectory_);
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        ResetSettings();
    }

    static void ResetSettings() {
        g_state.PhotoType = 0;
        g_state.PhotoNameType = 0;
        g_state.PhotoDirectory.clear();
        g_state.CustomPhotoName.clear();
    }

    std::string Scratch() const { return scratch_.string(); }
    static std::string Sep() { return std::string(1, platform::PathSeparator()); }
    static std::string Fallback() { return platform::FallbackDirectory(); }
    static bool IsCurrent(const std::string& dir) {
        return std::filesystem::equivalent(std::filesystem::current_path(), dir);
    }

    std::filesystem::path savedDirectory_;
    std::filesystem::path scratch_;
};

}  // namespace kesto::test
