// Kesto_PhotoToStrBase64 and Kesto_StrBase64ToPhoto: what reaches the caller's buffers and
// the fixed photo file, and what a failed call leaves alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "KestoIDCardAPI.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

class Base64Exports : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        scratch_ = fs::temp_directory_path() / ("kesto_b64_" + std::to_string(random()));
        fs::create_directories(scratch_);
        RemoveFixedFile();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
        RemoveFixedFile();
    }
    void RemoveFixedFile() {
        std::error_code ignored;
        fs::remove_all(fixed_, ignored);
    }
    std::string Photo(const std::string& bytes) {
        fs::path path = scratch_ / ("photo" + std::to_string(++files_) + ".jpg");
        WriteFile(path, bytes);
        return path.string();
    }

    const std::string fixed_ = kesto::platform::FixedBase64PhotoFile();
    fs::path scratch_;
    int files_ = 0;
};

TEST_F(Base64Exports, FileToTextWithoutTerminator) {
    struct Case {
        std::string bytes, text;
    } cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        std::string text(c.text.size() + 8, 'x');
        int length = -5;
        EXPECT_EQ(Kesto_PhotoToStrBase64(&text[0], &length, Photo(c.bytes).c_str()), 0);
        EXPECT_EQ(length, static_cast<int>(c.text.size()));
        EXPECT_EQ(text, c.text + std::string(8, 'x'));
    }
}

TEST_F(Base64Exports, TextLengthOfThreeKBytesIsFourK) {
    for (std::size_t k : {1u, 100u, 1000u, 30000u}) {
        std::vector<char> text(4 * k + 1, 'x');
        int length = 0;
        EXPECT_EQ(Kesto_PhotoToStrBase64(text.data(), &length, Photo(RandomBytes(3 * k, 7u)).c_str()), 0);
        EXPECT_EQ(length, static_cast<int>(4 * k));
        EXPECT_EQ(text[4 * k], 'x');
        EXPECT_NE(std::string(text.data(), 4 * k).find_first_of('='), 0u);
    }
}

TEST_F(Base64Exports, EmptyFileGivesLengthZeroAndLeavesTextAlone) {
    char text[8] = "abcdefg";
    int length = 99;
    EXPECT_EQ(Kesto_PhotoToStrBase64(text, &length, Photo("").c_str()), 0);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(text, "abcdefg");
}

TEST_F(Base64Exports, UnreadableFileTouchesNothing) {
    fs::create_directories(scratch_ / "a directory");
    const std::string paths[] = {(scratch_ / "missing.jpg").string(), (scratch_ / "a directory").string()};
    for (const std::string& path : paths) {
        char text[8] = "abcdefg";
        int length = 99;
        EXPECT_EQ(Kesto_PhotoToStrBase64(text, &length, path.c_str()), KESTO_E_FILE_READ) << path;
        EXPECT_EQ(length, 99);
        EXPECT_STREQ(text, "abcdefg");
    }
}

TEST_F(Base64Exports, NullArgumentsTouchNothing) {
    std::string photo = Photo("foo");
    char text[8] = "abcdefg";
    int length = 99;
    EXPECT_EQ(Kesto_PhotoToStrBase64(nullptr, &length, photo.c_str()), KESTO_E_BAD_LENGTH);
    EXPECT_EQ(Kesto_PhotoToStrBase64(text, nullptr, photo.c_str()), KESTO_E_BAD_LENGTH);
    EXPECT_EQ(Kesto_PhotoToStrBase64(text, &length, nullptr), KESTO_E_BAD_LENGTH);
    EXPECT_EQ(length, 99);
    EXPECT_STREQ(text, "abcdefg");

    char path[300] = "untouched";
    EXPECT_EQ(Kesto_StrBase64ToPhoto(nullptr, 4, path), KESTO_E_BAD_LENGTH);
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, nullptr), KESTO_E_BAD_LENGTH);
    EXPECT_STREQ(path, "untouched");
    EXPECT_FALSE(fs::exists(fixed_));
    EXPECT_EQ(Kesto_StrBase64ToPhoto(nullptr, 0, path), 0);  // nothing to read: an empty file
    EXPECT_EQ(ReadFile(fixed_), "");
}

TEST_F(Base64Exports, TextToFixedFile) {
    struct Case {
        std::string text;
        int length;
        std::string bytes;
    } cases[] = {
        {"Zm9vYmFy", 8, "foobar"},
        {"Zm9vYmFy", 4, "foo"},  // only the first textLength characters
        {std::string("Zm9v\0YmFy", 9), 9, "foo"},  // up to a NUL that comes earlier
        {"Zm9vYmFy", 0, ""},
        {"QUJDRA", 6, std::string("ABCD\xFF\xFF", 6)},  // decoded as it comes, not checked
    };
    for (const Case& c : cases) {
        WriteFile(fixed_, "an older photo");
        // Exactly textLength characters: nothing after them may be read.
        std::vector<char> text(c.text.begin(), c.text.begin() + c.length);
        std::string path(300, 'x');
        EXPECT_EQ(Kesto_StrBase64ToPhoto(text.data(), c.length, &path[0]), 0);
        EXPECT_EQ(path, fixed_ + std::string(300 - fixed_.size(), 'x'));
        EXPECT_EQ(ReadFile(fixed_), c.bytes) << c.text;
    }
}

TEST_F(Base64Exports, NegativeLengthTouchesNothing) {
    WriteFile(fixed_, "an older photo");
    char path[300] = "untouched";
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", -1, path), KESTO_E_BAD_LENGTH);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(ReadFile(fixed_), "an older photo");
}

TEST_F(Base64Exports, FixedFileThatCannotBeCreated) {
    fs::create_directory(fixed_);  // a directory in the file's place
    char path[300] = "untouched";
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), KESTO_E_FILE_WRITE);
    EXPECT_STREQ(path, "untouched");
    EXPECT_TRUE(fs::is_directory(fixed_));
}

TEST_F(Base64Exports, RoundTripThroughBothExports) {
    for (std::size_t n : {1u, 2u, 1024u, 40000u}) {
        std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        std::vector<char> text((n + 2) / 3 * 4);
        int length = 0;
        ASSERT_EQ(Kesto_PhotoToStrBase64(text.data(), &length, Photo(bytes).c_str()), 0);
        char path[300] = {};
        ASSERT_EQ(Kesto_StrBase64ToPhoto(text.data(), length, path), 0);
        EXPECT_EQ(path, fixed_);
        EXPECT_EQ(ReadFile(path), bytes) << n;
    }
}

#ifdef _WIN32
TEST_F(Base64Exports, FileOpenElsewhereIsNotShared) {
    std::string photo = Photo("foo");
    std::FILE* other = std::fopen(photo.c_str(), "rb");
    ASSERT_NE(other, nullptr);
    char text[8] = "abcdefg";
    int length = 99;
    EXPECT_EQ(Kesto_PhotoToStrBase64(text, &length, photo.c_str()), KESTO_E_FILE_READ);
    EXPECT_EQ(length, 99);
    std::fclose(other);
    EXPECT_EQ(Kesto_PhotoToStrBase64(text, &length, photo.c_str()), 0);
}
#else
TEST_F(Base64Exports, SymbolicLinkAtTheFixedFileIsNotFollowed) {
    fs::path target = scratch_ / "target";
    WriteFile(target, "someone else's file");
    fs::create_symlink(target, fixed_);
    char path[300] = "untouched";
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), KESTO_E_FILE_WRITE);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(ReadFile(target), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(fixed_));
}

TEST_F(Base64Exports, FileCutShortIsRemovedAndReported) {
    // A file-size limit makes the write stop part-way, as a full disk would.
    std::string bytes = RandomBytes(30000, 3u);
    std::vector<char> text((bytes.size() + 2) / 3 * 4);
    int length = 0;
    ASSERT_EQ(Kesto_PhotoToStrBase64(text.data(), &length, Photo(bytes).c_str()), 0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    char path[300] = "untouched";
    int result = Kesto_StrBase64ToPhoto(text.data(), length, path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, KESTO_E_FILE_WRITE);
    EXPECT_STREQ(path, "untouched");
    EXPECT_FALSE(fs::exists(fixed_));
}
#endif

}  // namespace
