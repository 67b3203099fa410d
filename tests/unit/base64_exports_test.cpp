// Kesto_PhotoToStrBase64 and Kesto_StrBase64ToPhoto: what reaches the caller's buffers and
// the fixed photo file, and what a failed call leaves alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "KestoIDCardAPI.h"
#include "photo/base64.h"
#include "platform/platform.h"
#include "support/child_process.h"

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
    fs::path tooLarge = scratch_ / "too-large.jpg";
    { std::ofstream(tooLarge, std::ios::binary); }
    fs::resize_file(tooLarge, KESTO_MAX_BASE64_FILE_BYTES + 1u);  // sparse: no disk taken
    std::vector<std::string> paths = {(scratch_ / "missing.jpg").string(), (scratch_ / "a directory").string(),
                                      tooLarge.string()};
#ifdef _WIN32
    paths.push_back("NUL");  // a device, endless to read
#else
    paths.push_back("/dev/zero");
    fs::path fifo = scratch_ / "pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.string().c_str(), 0600), 0);
    paths.push_back(fifo.string());  // no writer ever comes: opening it must not wait
#endif
    for (const std::string& path : paths) {
        char text[8] = "abcdefg";
        int length = 99;
        EXPECT_EQ(Kesto_PhotoToStrBase64(text, &length, path.c_str()), KESTO_E_FILE_READ) << path;
        EXPECT_EQ(length, 99);
        EXPECT_STREQ(text, "abcdefg");
    }
}

// The limit itself is still encoded.
TEST_F(Base64Exports, FileOfTheLargestSizeIsEncoded) {
    fs::path largest = scratch_ / "largest.jpg";
    { std::ofstream(largest, std::ios::binary); }
    fs::resize_file(largest, KESTO_MAX_BASE64_FILE_BYTES);
    std::vector<char> text((KESTO_MAX_BASE64_FILE_BYTES + 2) / 3 * 4 + 1, 'x');
    int length = 0;
    ASSERT_EQ(Kesto_PhotoToStrBase64(text.data(), &length, largest.string().c_str()), 0);
    ASSERT_EQ(length, (KESTO_MAX_BASE64_FILE_BYTES + 2) / 3 * 4);
    EXPECT_EQ(std::string(text.data(), 8), "AAAAAAAA");
    EXPECT_EQ(std::string(text.data() + length - 4, 4), "AA==");
    EXPECT_EQ(text[static_cast<std::size_t>(length)], 'x');
}

// Threads of one process take turns: none of them meets another's exclusive open.
TEST_F(Base64Exports, ThreadsEncodingOneFileNeverCollide) {
    const std::string bytes = RandomBytes(3000, 11u);
    const std::string photo = Photo(bytes);
    std::vector<char> reference(kesto::Base64EncodedBytes(bytes.size()));
    kesto::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), reference.data(), static_cast<int>(bytes.size()));
    constexpr int kThreads = 4, kCalls = 150;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> text(reference.size());
            for (int i = 0; i < kCalls; ++i) {
                int length = 0;
                if (Kesto_PhotoToStrBase64(text.data(), &length, photo.c_str()) != 0 ||
                    std::string(text.data(), static_cast<std::size_t>(length)) != reference.data())
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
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

// The path written fits the 16 bytes the contract gives whatever the environment: it goes into
// a heap buffer of exactly 16 bytes (AddressSanitizer sees a byte more), in a process whose
// private folders lie thousands of bytes deep.
constexpr char kLongEnvironment[] = "KESTO_TEST_LONG_ENVIRONMENT";

TEST(Base64LongEnvironmentChild, PathFitsSixteenBytes) {
    if (std::getenv(kLongEnvironment) == nullptr)
        GTEST_SKIP() << "the writer of FixedFilePathFitsSixteenBytesWhateverTheEnvironment; runs only when it starts it";
    std::unique_ptr<char[]> path(new char[16]());
    ASSERT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path.get()), 0);
    EXPECT_EQ(std::string(path.get()), kesto::platform::FixedBase64PhotoFile());
}

TEST_F(Base64Exports, FixedFilePathFitsSixteenBytesWhateverTheEnvironment) {
    fs::path deep = scratch_;
    while (deep.string().size() < 3000) deep /= std::string(200, 'd');
#ifndef _WIN32
    fs::create_directories(deep);
    fs::permissions(scratch_, fs::perms::owner_all);  // a private folder the library would accept
#endif
    const std::string folder = deep.string();
    kesto_test::ChildProcess child("Base64LongEnvironmentChild.*", {{kLongEnvironment, "1"}, {"XDG_RUNTIME_DIR", folder},
                                                               {"XDG_CACHE_HOME", folder}, {"HOME", folder}, {"TMPDIR", folder}});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile(fixed_), "foo");
}

#ifndef _WIN32
// Another local account that made /tmp/temp.jpg first keeps it: sticky /tmp refuses the rename,
// and the call fails as a write that cannot be done, never writing into that user's file.
constexpr char kOtherUser[] = "KESTO_TEST_OTHER_USER";

TEST(Base64OtherUserChild, FixedFileOfAnotherUserIsNotReplaced) {
    if (std::getenv(kOtherUser) == nullptr)
        GTEST_SKIP() << "the caller of FixedFileOfAnotherUserGivesFileWriteError; runs only when it starts it";
    std::unique_ptr<char[]> path(new char[16]());
    std::memcpy(path.get(), "untouched", 10);
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path.get()), KESTO_E_FILE_WRITE);
    EXPECT_STREQ(path.get(), "untouched");
}

TEST_F(Base64Exports, FixedFileOfAnotherUserGivesFileWriteError) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as two other users (setpriv) needs root";
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // Root replaces anyone's file in a sticky folder: the file is made by one account, the call
    // made by another.
    ASSERT_EQ(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'printf theirs > " + fixed_ + "'").c_str()), 0);
    kesto_test::ChildProcess child("Base64OtherUserChild.*", {{kOtherUser, "1"}},
                                   {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile(fixed_), "theirs");
    for (const auto& entry : fs::directory_iterator(fs::path(fixed_).parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(".kesto-", 0), 0u) << entry.path() << " left behind";
}

// The fixed file lies where every user can see it: it is its owner's only, whatever an earlier
// file of the name allowed.
TEST_F(Base64Exports, FixedFileIsTheOwnersOnly) {
    const mode_t mask = umask(022);
    WriteFile(fixed_, "an older photo");
    ASSERT_EQ(chmod(fixed_.c_str(), 0644), 0);
    char path[16] = {};
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), 0);
    umask(mask);
    struct stat st = {};
    ASSERT_EQ(lstat(fixed_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(fixed_), "foo");
}
#endif

// Two processes write the fixed file at once while this one reads it: every read sees the
// whole of one writer's photo, and the last write leaves one of them whole.
constexpr char kWriterSeed[] = "KESTO_TEST_BASE64_WRITER";
constexpr int kWriterCalls = 60;
constexpr std::size_t kWriterPhotoBytes = 200000;

std::string WriterText(unsigned seed) {
    std::string bytes = RandomBytes(kWriterPhotoBytes, seed);
    std::vector<char> text(kesto::Base64EncodedBytes(bytes.size()));
    int n = kesto::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), text.data(), static_cast<int>(bytes.size()));
    return std::string(text.data(), static_cast<std::size_t>(n));
}

TEST(Base64WriterChild, WritesTheFixedFileRepeatedly) {
    const char* seed = std::getenv(kWriterSeed);
    if (seed == nullptr) GTEST_SKIP() << "the writer of TwoProcessesWriteTheFixedFileWhole; runs only when it starts it";
    const std::string text = WriterText(static_cast<unsigned>(std::atoi(seed)));
    int written = 0;
    // Windows: a writer whose every call met the file held open writes on until one call lands
    // (bounded), so that both writers' photos are in play.
    for (int i = 0; i < kWriterCalls || (written == 0 && i < 20 * kWriterCalls); ++i) {
        char path[16] = {};  // as the contract says
        int result = Kesto_StrBase64ToPhoto(text.data(), static_cast<int>(text.size()), path);
#ifdef _WIN32
        // Windows refuses to replace a file while another process holds it open (our reader).
        EXPECT_TRUE(result == 0 || result == KESTO_E_FILE_WRITE) << result;
#else
        EXPECT_EQ(result, 0);
#endif
        written += result == 0;
    }
    EXPECT_GT(written, 0);
}

TEST_F(Base64Exports, TwoProcessesWriteTheFixedFileWhole) {
    const std::string photos[] = {RandomBytes(kWriterPhotoBytes, 101u), RandomBytes(kWriterPhotoBytes, 202u)};
    WriteFile(fixed_, photos[0]);
    kesto_test::ChildProcess first("Base64WriterChild.*", kWriterSeed, "101");
    kesto_test::ChildProcess second("Base64WriterChild.*", kWriterSeed, "202");
    ASSERT_TRUE(first.Started() && second.Started());
    int reads = 0, torn = 0;
    while (first.Running() || second.Running()) {
        std::ifstream in(fixed_, std::ios::binary);
        if (!in) continue;  // Windows: the name may be held by a rename at this moment
        std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++reads;
        torn += seen != photos[0] && seen != photos[1];
#ifdef _WIN32
        in.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a moment in which a writer's rename can land
#endif
    }
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    std::string last = ReadFile(fixed_);
    EXPECT_TRUE(last == photos[0] || last == photos[1]) << last.size() << " bytes";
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
TEST_F(Base64Exports, SymbolicLinkAtTheFixedFileIsReplacedNotFollowed) {
    fs::path target = scratch_ / "target";
    WriteFile(target, "someone else's file");
    fs::create_symlink(target, fixed_);
    char path[300] = {};
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), 0);
    EXPECT_EQ(path, fixed_);
    EXPECT_EQ(ReadFile(target), "someone else's file");
    EXPECT_FALSE(fs::is_symlink(fixed_));
    EXPECT_EQ(ReadFile(fixed_), "foo");
}

TEST_F(Base64Exports, FileCutShortIsReportedAndTheOldOneKept) {
    // A file-size limit makes the write stop part-way, as a full disk would.
    std::string bytes = RandomBytes(30000, 3u);
    std::vector<char> text((bytes.size() + 2) / 3 * 4);
    int length = 0;
    ASSERT_EQ(Kesto_PhotoToStrBase64(text.data(), &length, Photo(bytes).c_str()), 0);
    WriteFile(fixed_, "an older photo");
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
    EXPECT_EQ(ReadFile(fixed_), "an older photo");
}
#endif

}  // namespace
