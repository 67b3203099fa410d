// The audit trail: its holder hash, one line for each release, its files made fresh, never
// through a link or into another's file, and rotated.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "audit/audit_trail.h"
#include "audit/hmac_sha256.h"
#include "audit/trail_store.h"
#include "support/test_paths.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        text += pair;
    }
    return text;
}

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// RFC 4231's vectors: a short key, a key shorter than the hash, a key longer than the block.
TEST(HolderHash, MatchesRfc4231) {
    EXPECT_EQ(Hex(kesto_cli::HmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Hex(kesto_cli::HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Hex(kesto_cli::HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// The line names who, what and when, with the holder as a hash only: no field's value in clear.
TEST(AuditLine, HoldsTheReleaseButNoPersonalData) {
    nlohmann::ordered_json card = {{"port", 1001}, {"card_type", "resident"}, {"name", "林晓梅"},
                                   {"id_number", "330106198307120426"}, {"address", "浙江省杭州市"},
                                   {"photo_jpeg_base64", "/9j/4AAQ"}};
    nlohmann::ordered_json released = {{"port", 1001}, {"card_type", "resident"}, {"name", "林晓梅"}, {"age", 43}};
    const std::string secret(32, 's');
    auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798934400123LL));
    nlohmann::ordered_json line = kesto_cli::AuditLine({"https://clinic.example", "read", &card, &released}, secret, when);
    EXPECT_EQ(line["time"], "2027-01-03T00:00:00.123Z");
    EXPECT_EQ(line["who"], "https://clinic.example");
    EXPECT_EQ(line["keys"].dump(), R"(["name","age"])");
    EXPECT_EQ(line["photo"], false);
    EXPECT_EQ(line["fingerprint"], false);
    EXPECT_EQ(line["result"], "ok");
    EXPECT_EQ(line["holder"], Hex(kesto_cli::HmacSha256(secret, "330106198307120426")));
    std::string text = line.dump();
    for (const char* clear : {"林晓梅", "330106198307120426", "浙江", "/9j/"}) EXPECT_EQ(text.find(clear), std::string::npos) << clear;
    // Another user's secret: another hash of the same card.
    EXPECT_NE(kesto_cli::AuditLine({"token", "read", &card, &card}, std::string(32, 't'), when)["holder"], line["holder"]);
    EXPECT_EQ(kesto_cli::AuditLine({"token", "read", &card, &card}, secret, when)["photo"], true);
}

class TrailFiles : public ::testing::Test {
protected:
    kesto_test::ScratchDirectory scratch_{"audit-trail"};
    std::string folder_ = scratch_.File("kesto");
    std::string Trail(int n = 0) const {
        return folder_ + kesto_test::PathSeparator() + "audit.jsonl" + (n == 0 ? "" : "." + std::to_string(n));
    }
    std::vector<std::string> Read() const {
        std::vector<std::string> contents;
        std::string why;
        EXPECT_TRUE(kesto_cli::ReadTrail(folder_, contents, why)) << why;
        return contents;
    }
};

TEST_F(TrailFiles, LinesAppendAndTheSecretIsMadeOnceAndKept) {
    std::string why, first, again;
    ASSERT_TRUE(kesto_cli::AppendTrailLine(folder_, "{\"n\":1}", why)) << why;
    ASSERT_TRUE(kesto_cli::AppendTrailLine(folder_, "{\"n\":2}", why)) << why;
    std::vector<std::string> contents = Read();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(Lines(contents[0]).size(), 2u);
    ASSERT_TRUE(kesto_cli::TrailSecret(folder_, first, why)) << why;
    ASSERT_TRUE(kesto_cli::TrailSecret(folder_, again, why)) << why;
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first, again);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(Trail().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder_ + "/audit.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
}

// A link planted at the trail's or the secret's name is refused and what it points at is left
// alone; so is a file another user could read, one of another user's, one with a second name.
TEST_F(TrailFiles, APlantedLinkOrAForeignFileIsRefused) {
    std::string why, secret;
    const std::string target = scratch_.File("elsewhere");
    kesto_test::WriteFile(target, "kept\n");
    std::filesystem::create_directories(folder_);
#ifndef _WIN32
    chmod(folder_.c_str(), 0700);
#endif
    if (!kesto_test::MakeSymbolicLink(target, Trail(), &why)) GTEST_SKIP() << why;
    EXPECT_FALSE(kesto_cli::AppendTrailLine(folder_, "{}", why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(kesto_test::ReadFile(target), "kept\n");
    std::vector<std::string> contents;
    EXPECT_FALSE(kesto_cli::ReadTrail(folder_, contents, why));
    kesto_test::RemoveSymbolicLink(Trail());
    ASSERT_TRUE(kesto_test::MakeSymbolicLink(target, folder_ + kesto_test::PathSeparator() + "audit.key", &why)) << why;
    EXPECT_FALSE(kesto_cli::TrailSecret(folder_, secret, why));
    EXPECT_EQ(kesto_test::ReadFile(target), "kept\n");
    kesto_test::RemoveSymbolicLink(folder_ + kesto_test::PathSeparator() + "audit.key");
#ifndef _WIN32
    kesto_test::WriteFile(Trail(), "");
    chmod(Trail().c_str(), 0644);
    EXPECT_FALSE(kesto_cli::AppendTrailLine(folder_, "{}", why)) << "a file others may read";
    chmod(Trail().c_str(), 0600);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(Trail().c_str(), 65534, 65534), 0);
        EXPECT_FALSE(kesto_cli::AppendTrailLine(folder_, "{}", why)) << "another user's file";
        ASSERT_EQ(chown(Trail().c_str(), 0, 0), 0);
    }
    ASSERT_EQ(link(Trail().c_str(), scratch_.File("second-name").c_str()), 0);
    EXPECT_FALSE(kesto_cli::AppendTrailLine(folder_, "{}", why)) << "a file with a second name";
    unlink(scratch_.File("second-name").c_str());
    EXPECT_TRUE(kesto_cli::AppendTrailLine(folder_, "{}", why)) << why;
    chmod(folder_.c_str(), 0777);
    EXPECT_FALSE(kesto_cli::AppendTrailLine(folder_, "{}", why)) << "a folder others may write";
    chmod(folder_.c_str(), 0700);
    EXPECT_EQ(kesto_test::ReadFile(target), "kept\n");
#endif
}

// Past 1 MiB the trail moves to audit.jsonl.1 and the older ones up; five are kept, no line is
// cut, and the trail reads oldest first.
TEST_F(TrailFiles, RotationKeepsFiveFiles) {
    const std::string filler(1000, 'x');
    const int perFile = static_cast<int>(kesto_cli::kTrailRotateBytes / 1010);  // lines of about 1010 bytes
    const int total = perFile * 8;
    std::string why;
    for (int n = 0; n < total; ++n)
        ASSERT_TRUE(kesto_cli::AppendTrailLine(folder_, "{\"n\":" + std::to_string(n) + ",\"f\":\"" + filler + "\"}", why)) << why;
    for (int n = 0; n <= kesto_cli::kTrailKeptFiles; ++n) {
        EXPECT_TRUE(kesto_test::FileExists(Trail(n))) << n;
        EXPECT_LE(kesto_test::FileSize(Trail(n)), kesto_cli::kTrailRotateBytes) << n;
    }
    EXPECT_FALSE(kesto_test::FileExists(Trail(kesto_cli::kTrailKeptFiles + 1)));
    std::vector<std::string> contents = Read();
    ASSERT_EQ(contents.size(), 6u);
    // The oldest lines went with the sixth file; those kept follow on, none cut in two.
    int previous = -1;
    for (const std::string& text : contents)
        for (const std::string& line : Lines(text)) {
            nlohmann::json entry = nlohmann::json::parse(line);
            if (previous >= 0) {
                EXPECT_EQ(entry["n"].get<int>(), previous + 1);
            }
            previous = entry["n"].get<int>();
        }
    EXPECT_EQ(previous, total - 1);
    EXPECT_GT(nlohmann::json::parse(Lines(contents[0])[0])["n"].get<int>(), perFile);
}

// RecordRelease with a trail that cannot be written: the caller goes on, stderr is told once.
TEST_F(TrailFiles, AnUnwritableTrailIsSaidOnceAndStopsNothing) {
    std::string why;
    kesto_test::WriteFile(scratch_.File("state-file"), "");  // a file where the folder would be
#ifdef _WIN32
    const char* variable = "LOCALAPPDATA";
#else
    const char* variable = "XDG_STATE_HOME";
#endif
    const char* before = std::getenv(variable);
    std::string kept = before != nullptr ? before : "";
    SetVariable(variable, scratch_.File("state-file"));
    nlohmann::ordered_json card = {{"card_type", "resident"}, {"id_number", "330106198307120426"}};
    testing::internal::CaptureStderr();
    kesto_cli::RecordRelease({"token", "read", &card, &card});
    kesto_cli::RecordRelease({"token", "read", &card, &card});
    std::string said = testing::internal::GetCapturedStderr();
    SetVariable(variable, kept);
    EXPECT_EQ(Lines(said).size(), 1u) << said;
    EXPECT_NE(said.find("the audit trail cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find("330106198307120426"), std::string::npos);
}

}  // namespace
