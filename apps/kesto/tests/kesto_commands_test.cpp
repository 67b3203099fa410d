// kesto's commands run in this process against the simulator: exit statuses, messages and
// output. The simulator is told to fail where a case needs it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "sim_control.h"
#include "support/sim_card.h"
#include "support/sim_log.h"
#include "support/test_paths.h"
#include "system/platform.h"
#include "terminal/run.h"

namespace {

using kesto_test::FileExists;
using kesto_test::ReadFile;
using kesto_test::ScratchDirectory;
using Json = nlohmann::json;

// What one command left behind. `out` stays empty when the caller hands Run a stream of its own,
// because the captured one is then never written to.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Commands run inside this process, so whatever they change in it would carry over to the next
// test. The simulator and photo decoder are reset through free functions before and after each
// test, and the current directory is remembered and restored.
class KestoCommands : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        cwd_ = std::filesystem::current_path();
    }
    // Runs before the fixture's members are destroyed, so the process has already left the scratch
    // folder when `dir_` goes.
    void TearDown() override {
        // A photo folder given to a read becomes the process's current directory.
        std::filesystem::current_path(cwd_);
        Sim_Reset();
        WltSim_Reset();
    }

    // Calls the program's entry function as main would, with "kesto" put in front as the program
    // name. `args` is taken by value so that it can be extended here. Passing `out` replaces
    // standard output for the command, which is how a test supplies a stream that fails.
    static Outcome Run(std::vector<std::string> args, std::ostream* out = nullptr) {
        args.insert(args.begin(), "kesto");
        std::vector<const char*> argv;
        // argv holds pointers into the strings of `args`, so the vector must be complete before
        // this loop and unchanged until Run returns; inserting the name later would leave them
        // dangling.
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::ostringstream captured, err;
        int status = kesto_cli::Run(static_cast<int>(argv.size()), argv.data(), out != nullptr ? *out : captured, err);
        return {status, captured.str(), err.str()};
    }

    // A read whose photo files go to the scratch folder, as JSON.
    Json ReadJson(std::vector<std::string> options) {
        // The folder option is already in place here, so callers add only other options. A test of
        // `--photo-dir-program`, which is refused beside `--photo-dir`, has to call Run itself.
        std::vector<std::string> args{"read", "--json", "--photo-dir", dir_.path()};
        args.insert(args.end(), options.begin(), options.end());
        Outcome o = Run(args);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        // If the command printed nothing, the parse below throws and the test fails there as well.
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        return Json::parse(o.out);
    }

    ScratchDirectory dir_{"kesto"};
    std::filesystem::path cwd_;
};

// ---- Exit statuses: one row per way a command ends -------------------------------------

struct StatusCase {
    // One row of the exit status table. `arrange` is called after the resets and before the
    // command, with the scratch folder for any fixture it needs. `message` is looked for anywhere
    // in the error line, so a row may give just the telling part of it.
    const char* what;
    std::vector<std::string> args;
    std::function<void(const ScratchDirectory&)> arrange;
    int status;
    const char* message;  // expected in the one line on standard error ("" for none)
};

// Loads a card fixture that differs from the sample in its ports alone: "none" leaves no reader to
// find, and a list such as "3, 1016, 1" gives several.
void ServeOn(const ScratchDirectory& dir, const char* ports) { kesto_test::LoadCard(dir, {{"ports", ports}}); }
// Makes one named reader function answer `status`, so that a command gets as far as that step and
// fails there. The rows and cases that follow depend on the Sim_Reset at the head of their loops
// to lift it.
void Force(const char* function, int status) { Sim_ForceStatus(function, -1, status); }
// For rows that need no preparation. `arrange` is called without a check, and calling an empty
// std::function would throw.
void Nothing(const ScratchDirectory&) {}

// Rows run in the order of their status: 1 for no reader, 3 for a port or module that fails, 4 for
// no card or a failed selection, 5 for a failed read, 6 for a photo that could not be made, 7 for
// files and folders. Statuses 2 and 8 have tests of their own further down.
std::vector<StatusCase> StatusCases() {
    return {
        {"find", {"find"}, Nothing, 0, ""},
        {"find, no reader", {"find"}, [](auto& d) { ServeOn(d, "none"); }, 1, "no reader found"},
        {"find --usb, serial reader only", {"find", "--usb"}, [](auto& d) { ServeOn(d, "3"); }, 1, "no reader found on USB"},
        {"read, no reader", {"read", "--photo", "none"}, [](auto& d) { ServeOn(d, "none"); }, 1, "no reader found"},
        {"sam, no reader", {"sam"}, [](auto& d) { ServeOn(d, "none"); }, 1, "no reader found"},
        {"read, port without a reader", {"read", "--port", "5"}, Nothing, 3, "open port 5 failed: reader status 0x1"},
        {"sam, module silent", {"sam"}, [](auto&) { Force("SDT_GetSAMStatus", 0x60); }, 3,
         "security module status: reader status 0x60"},
        {"sam, no ID", {"sam", "--port", "1001"}, [](auto&) { Force("SDT_GetSAMIDToStr", 0x61); }, 3,
         "security module ID: reader status 0x61"},
        {"read, no card", {"read"}, [](auto&) { Sim_RemoveCard(); }, 4, "no card found on the reader: reader status 0x80"},
        {"read, selection fails", {"read"}, [](auto&) { Force("SDT_SelectIDCard", 0x81); }, 4,
         "select card failed: reader status 0x81"},
        {"read, reader fails the read", {"read"}, [](auto&) { Force("SDT_ReadBaseMsg", 0x41); }, 5,
         "read card failed: reader status 0x41"},
        // A reader status of 1 reads like the library's own "photo failed"; the untouched
        // record tells them apart.
        {"read, reader status 1", {"read"}, [](auto&) { Force("SDT_ReadBaseMsg", 1); }, 5,
         "read card failed: reader status 0x1"},
        {"read --fingerprint, reader fails the read", {"read", "--fingerprint"},
         [](auto&) { Force("SDT_ReadBaseFPMsg", 0x42); }, 5, "read card failed: reader status 0x42"},
        {"read, decoder rejects the photo", {"read"}, [](auto&) { WltSim_ForceResult(1, 0); }, 6,
         "card read, but the photo file could not be produced (result 1)"},
        {"read --photo jpg, decoder rejects the photo", {"read", "--photo", "jpg", "--json", "--embed-photo"},
         [](auto&) { WltSim_ForceResult(1, 0); }, 6, "card read, but the photo file could not be produced"},
        {"read, photo folder missing", {"read", "--photo-dir", "no-such-folder-for-kesto"}, Nothing, 7,
         "photo folder no-such-folder-for-kesto cannot be used (result -1)"},
        // Every read of the watch would fail alike: it ends at the first card.
        {"watch, photo folder missing", {"watch", "--photo-dir", "no-such-folder-for-kesto"}, Nothing, 7,
         "kesto watch: photo folder no-such-folder-for-kesto cannot be used (result -1)"},
        {"photo decode, no file", {"photo", "decode", "no-such-file.wlt"}, Nothing, 7, "cannot read no-such-file.wlt"},
        {"photo convert, no source", {"photo", "convert", "no-such-file.bmp", "out.jpg"}, Nothing, 7,
         "no such file (result -9)"},
        {"photo base64, no file", {"photo", "base64", "no-such-file.jpg"}, Nothing, 7, "cannot read no-such-file.jpg"},
        {"photo unbase64, no file", {"photo", "unbase64", "no-such-file.txt"}, Nothing, 7, "cannot read no-such-file.txt"},
    };
}

// Runs every row in one test, so each iteration must put back what the last one changed: the
// simulator, the decoder and the current directory.
TEST_F(KestoCommands, ExitStatuses) {
    for (const StatusCase& c : StatusCases()) {
        SCOPED_TRACE(c.what);
        Sim_Reset();
        WltSim_Reset();
        c.arrange(dir_);
        Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.status == 0) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
            // The first line break must also be the last character. For an empty text both sides
            // would be npos and agree, so it is the check above, with its non-empty message, that
            // demands some text.
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        }
        // A read that was given a photo folder may have moved the process, and later rows use
        // relative names that must be looked up from the starting directory.
        std::filesystem::current_path(cwd_);
    }
}

// Refused command lines: the usage line, exit status 2, and not one reader call.
TEST_F(KestoCommands, RefusedCommandLinesMakeNoReaderCall) {
    // Besides unknown words, the rows cover numbers out of range (an interval of 5 or 60001),
    // options that exclude each other (two photo names, two folders), options that need another
    // (`--embed-photo` on a read without `--json`, or with no photo) and photo names that would
    // leave the photo folder. The first, empty row is `kesto` typed alone.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"scan"},
        {"read", "--bogus"},
        {"read", "--photo", "gif"},
        {"read", "--port", "17"},
        {"read", "--port", "1017"},
        {"read", "--port", "x"},
        {"read", "--born", "roman"},
        {"read", "--embed-photo"},
        {"read", "--json", "--embed-photo", "--photo", "none"},
        {"read", "--photo-name", "id", "--photo-name-text", "x"},
        {"read", "--photo-dir", "a", "--photo-dir-program"},
        {"read", "--photo-dir", ""},
        {"watch", "--interval", "5"},
        {"watch", "--interval", "60001"},
        {"watch", "--json"},
        {"watch", "--embed-photo", "--photo", "none"},
        {"watch", "--port", "17"},
        {"read", "--photo-name-text", "../../home/x"},
        {"read", "--photo-name-text", "sub\\x"},
        {"read", "--photo-name-text", ".."},
        {"sam", "--port", "0"},
        {"find", "extra"},
        {"photo"},
        {"photo", "convert", "only-one.bmp"},
        {"photo", "decode", "a.wlt", "--port", "2000"},
        {"help", "scan"},
        {"doctor", "--port", "1001"},
    };
    for (const auto& args : refused) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        // Cleared for each row, so that the empty log checked at the end speaks for this command
        // line only.
        Sim_ClearLog();
        WltSim_Reset();
        Outcome o = Run(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // The leading line break requires the usage to start a line of its own after the message
        // that says what was wrong.
        EXPECT_NE(o.err.find("\nusage: kesto"), std::string::npos) << o.err;
        EXPECT_TRUE(kesto_test::SimLog().empty());
    }
}

// What a user who typed something else is told.
TEST_F(KestoCommands, CommandLineMessages) {
    // `out` need only occur somewhere in the output, while `err` must equal the whole first error
    // line, line break included.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // expected in the output
        const char* err;  // the first line on standard error
    };
    // Joined from adjacent literals, so the version macro has to be a string literal. The table
    // keeps a pointer into this string, which therefore must outlive it.
    const std::string version = "kesto " KESTO_TOOL_VERSION "\n";
    const std::vector<Case> cases{
        {{"--version"}, 0, version.c_str(), ""},
        {{"help"}, 0, "doctor  ", ""},
        {{"help", "read"}, 0, "--photo-dir", ""},
        {{"help", "read"}, 0, "\nUsage: kesto read [OPTIONS]\n", ""},  // as `kesto read --help` names it
        {{"read", "--help"}, 0, "\nUsage: kesto read [OPTIONS]\n", ""},
        {{"help", "photo"}, 0, "\nUsage: kesto photo [OPTIONS] SUBCOMMAND\n", ""},
        {{"help"}, 0, "\nExit status:\n  0  ", ""},
        {{"doctor", "--help"}, 0, "--json", ""},
        {{}, 2, "", "kesto: no command given\n"},
        {{"scan"}, 2, "", "kesto: unknown command 'scan'\n"},
        {{"help", "scan"}, 2, "", "kesto help: unknown command 'scan'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status);
        // An empty expectation is found in any text, so the refused rows prove nothing about the
        // output here; RefusedCommandLinesMakeNoReaderCall checks that it is empty.
        EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        // Cuts the text just after its first line break. With nothing on standard error, find
        // gives npos, adding 1 wraps it to 0, and the empty piece equals the "" of the rows that
        // succeed.
        EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), c.err);
    }
    // The table only asks that the version occur in the output; this requires that nothing else be
    // printed with it.
    EXPECT_EQ(Run({"--version"}).out, version);
}

// Where the library cannot register itself, the command is refused with status 2 like a wrong
// command line. Elsewhere the two commands run in this order, so the test ends with the type
// library unregistered.
TEST_F(KestoCommands, RegistrationExistsOnlyWhereTheLibraryRegisters) {
    if (!kesto_cli::SelfRegistrationAvailable()) {
        EXPECT_EQ(Run({"register"}).status, 2);
        return;
    }
    Outcome reg = Run({"register"});
    EXPECT_EQ(reg.status, 0) << reg.err;
    EXPECT_EQ(reg.out, "type library registered\n");
    Outcome unreg = Run({"unregister"});
    EXPECT_EQ(unreg.status, 0) << unreg.err;
    EXPECT_EQ(unreg.out, "type library unregistered\n");
}

// An output that cannot be written: status 8 even though the read itself went well.
TEST_F(KestoCommands, UnwritableOutputFails) {
    std::ostringstream sink;
    // With badbit set beforehand every insertion into the stream fails, as writing to a broken
    // pipe or a full disk would. The error stream still works and carries the message.
    sink.setstate(std::ios::badbit);
    Outcome o = Run({"find"}, &sink);
    EXPECT_EQ(o.status, 8);
    EXPECT_EQ(o.err, "kesto find: cannot write the output\n");
}

// ---- What the commands print -----------------------------------------------------------

TEST_F(KestoCommands, ReadPrintsTheSampleCardInUtf8) {
    // With no options the values come as the card's codes and bare digits, and the photo is a file
    // called tmp.Bmp.
    Json j = ReadJson({});
    EXPECT_EQ(j["port"], 1001);
    EXPECT_EQ(j["name"], "林晓梅");
    EXPECT_EQ(j["sex"], "2");
    EXPECT_EQ(j["nation"], "01");
    EXPECT_EQ(j["born"], "19830712");
    EXPECT_EQ(j["address"], "浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室");
    EXPECT_EQ(j["id_number"], "330106198307120426");
    EXPECT_EQ(j["authority"], "杭州市公安局西湖分局");
    EXPECT_EQ(j["user_life_begin"], "20100315");
    EXPECT_EQ(j["user_life_end"], "20300315");
    std::string expected = kesto_cli::PathToUtf8(dir_.File("tmp.Bmp"));
    EXPECT_EQ(j["photo_file_name"], expected);
    EXPECT_TRUE(FileExists(dir_.File("tmp.Bmp")));
    // A key that was not asked for is absent altogether, unlike `photo_file_name`, which is
    // present and null when the read makes no photo.
    EXPECT_FALSE(j.contains("fingerprint_file_name"));
    EXPECT_FALSE(j.contains("photo_base64"));
}

// Each card type's sample: the type and its own fields, the resident card exactly as before.
TEST_F(KestoCommands, ReadShowsEachCardTypesFields) {
    // Compared as text, since parsing into nlohmann::json would sort the keys and hide a change in
    // their order. The raw strings are joined by the compiler, so a comma between two fields has
    // to stand inside one of them.
    const struct {
        const char* fixture;
        const char* expected;
    } cases[] = {
        {"card.txt",
         R"({"port":1001,"card_type":"resident","name":"林晓梅","sex":"2","nation":"01","born":"19830712",)"
         R"("address":"浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室","id_number":"330106198307120426",)"
         R"("authority":"杭州市公安局西湖分局","user_life_begin":"20100315","user_life_end":"20300315",)"
         R"("photo_file_name":null})"},
        {"foreign-permanent-2017.txt",
         R"({"port":1001,"card_type":"foreign_permanent_2017","english_name":"HALVORSEN INGRID MARIA","sex":"2",)"
         R"("card_number":"NOR318502140270","nationality_code":"NOR","nationality":"挪威","nationality_english":"Norway",)"
         R"("chinese_name":"英格丽","user_life_begin":"20180601","user_life_end":"20280601","born":"19850214",)"
         R"("card_version":"01","authority_code":"3100","photo_file_name":null})"},
        {"hk-macao-taiwan.txt",
         R"({"port":1001,"card_type":"hk_macao_taiwan","name":"陈嘉欣","sex":"2","born":"19920508",)"
         R"("address":"广东省深圳市福田区莲花路1号莲花苑5栋1203室","id_number":"810000199205080027",)"
         R"("authority":"深圳市公安局","user_life_begin":"20190910","user_life_end":"20240910",)"
         R"("travel_permit_number":"H60123456","issue_count":"01","photo_file_name":null})"},
    };
    // The other cards' fixtures lie in the same folder as the sample card.
    std::filesystem::path samples = std::filesystem::path(kesto_test::SampleCardPath()).parent_path();
    for (const auto& c : cases) {
        ASSERT_EQ(Sim_LoadCard((samples / c.fixture).string().c_str()), 0) << Sim_LastError();
        Outcome o = Run({"read", "--json", "--photo", "none"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, std::string(c.expected) + "\n") << c.fixture;
    }

    // The 2023 card's fields are not decoded: its whole text block comes as it is.
    ASSERT_EQ(Sim_LoadCard((samples / "foreign-permanent-2023.txt").string().c_str()), 0) << Sim_LastError();
    Json y = ReadJson({"--photo", "none"});
    EXPECT_EQ(y["card_type"], "foreign_permanent_2023");
    EXPECT_FALSE(y.contains("name"));
    EXPECT_FALSE(y.contains("warnings"));
    std::string raw = y["raw_text_base64"];
    // Base64 writes 4 characters for each 3 bytes begun: 256 bytes make 86 groups, and 86 * 4 is
    // 344.
    ASSERT_EQ(raw.size(), 344u);
    std::string base64Path = dir_.File("raw.txt");
    kesto_test::WriteFile(base64Path, raw);
    // Decodes the text with kesto's own command, which prints the name of the file it wrote; the
    // line end is cut off that name before the file is opened.
    Outcome decoded = Run({"photo", "unbase64", base64Path});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    std::string block = ReadFile(decoded.out.substr(0, decoded.out.find_last_not_of("\r\n") + 1));
    ASSERT_EQ(block.size(), 256u);
    // The block is UTF-16 with the low byte first, so the letter Y is 'Y' followed by a zero byte.
    // The length is given because a plain C string would end at that zero.
    EXPECT_EQ(block.substr(248, 2), std::string("Y\0", 2));
    // Two literals, because in a single one the \0 followed by 1 would be read as the octal escape
    // \01 and the text would come out a byte short.
    EXPECT_EQ(block.substr(122, 4), std::string("9\0" "1\0", 4));
}

// The options shape what the record holds: the permit's shared fields, not the 2017 card's.
TEST_F(KestoCommands, PresentationOptionsShapeTheRecordsFieldsOfEachType) {
    std::filesystem::path samples = std::filesystem::path(kesto_test::SampleCardPath()).parent_path();
    ASSERT_EQ(Sim_LoadCard((samples / "hk-macao-taiwan.txt").string().c_str()), 0) << Sim_LastError();
    // `--nation` is accepted although this card has no such field: the option is ignored instead
    // of failing the read.
    Json permit = ReadJson({"--photo", "none", "--sex", "word", "--born", "dash", "--nation", "name"});
    EXPECT_EQ(permit["sex"], "女");
    EXPECT_EQ(permit["born"], "1992-05-08");
    EXPECT_FALSE(permit.contains("nation")) << "the permit holds no nation";
    ASSERT_EQ(Sim_LoadCard((samples / "foreign-permanent-2017.txt").string().c_str()), 0) << Sim_LastError();
    Json foreign = ReadJson({"--photo", "none", "--sex", "word", "--born", "dash"});
    // The same options leave this card's values as codes and bare digits.
    EXPECT_EQ(foreign["sex"], "2");
    EXPECT_EQ(foreign["born"], "19850214");
}

// A wrong check digit and an end date that does not exist: the card is read, with warnings.
TEST_F(KestoCommands, ReadWarnsOfWhatDoesNotCheckOut) {
    // The weighted sum of the first 17 digits is 248, and 248 mod 11 is 6, which stands for the
    // check character 6, so the final 7 is wrong. The end date is a 30th of February.
    kesto_test::LoadCard(dir_, {{"id_number", "330106198307120427"}, {"valid_to", "20300230"}});
    Json j = ReadJson({"--photo", "none"});
    EXPECT_EQ(j["id_number"], "330106198307120427");
    // Fatal, because the lines below index into the array. A missing array counts as size 0 and
    // stops here too.
    ASSERT_EQ(j["warnings"].size(), 2u) << j.dump();
    EXPECT_EQ(j["warnings"][0]["field"], "id_number");
    EXPECT_EQ(j["warnings"][0]["code"], "check_digit");
    EXPECT_EQ(j["warnings"][1]["field"], "user_life_end");
    EXPECT_EQ(j["warnings"][1]["code"], "date");
    Outcome table = Run({"read", "--photo", "none"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("\nWarning      id_number: '330106198307120427': the check character should be 6\n"),
              std::string::npos)
        << table.out;
}

// One search and one selection, then the card text for its type and the library's read.
TEST_F(KestoCommands, ReadAsksTheReaderForTheTextBlockThenTheRecord) {
    Sim_ClearLog();
    // Naming the port leaves the search for a reader out of the log, so the list begins with a
    // single open.
    ASSERT_EQ(Run({"read", "--port", "1001", "--photo", "none"}).status, 0);
    std::vector<std::string> expected = {
        "SDT_OpenPort 1001",
        "SDT_StartFindIDCard 1001 ptr 0",
        "SDT_SelectIDCard 1001 ptr 0",
        "SDT_ReadBaseMsg 1001 ptr ptr ptr ptr 0",
        "SDT_ReadBaseMsg 1001 ptr ptr ptr ptr 0",
        "SDT_ClosePort 1001",
    };
    EXPECT_EQ(kesto_test::SimCalls(), expected);
}

TEST_F(KestoCommands, PresentationOptionsReachTheRecord) {
    // The three dates each get a different style, so that a setting applied to the wrong field
    // would show: 2010-03-15 with dashes, 2030.03.15 with dots.
    Json j = ReadJson({"--photo", "none", "--sex", "word", "--nation", "name-zu", "--born", "chinese", "--valid-from",
                       "dash", "--valid-to", "dot"});
    EXPECT_EQ(j["sex"], "女");
    EXPECT_EQ(j["nation"], "汉族");
    EXPECT_EQ(j["born"], "1983年07月12日");
    EXPECT_EQ(j["user_life_begin"], "2010-03-15");
    EXPECT_EQ(j["user_life_end"], "2030.03.15");
    EXPECT_TRUE(j["photo_file_name"].is_null());
    // Every setter is called on every read: the next read is back at the codes.
    Json plain = ReadJson({"--photo", "none"});
    EXPECT_EQ(plain["sex"], "2");
    EXPECT_EQ(plain["nation"], "01");
    EXPECT_EQ(plain["born"], "19830712");
}

// Without the option the card's text passes through unchanged. With it, the end becomes the start
// date 20100315 plus fifty years, 20600315, and only then is the date style applied, giving
// 2060/03/15.
TEST_F(KestoCommands, LongTermRuleReplacesANonDateEnd) {
    kesto_test::LoadCard(dir_, {{"valid_to", "长期"}});
    EXPECT_EQ(ReadJson({"--photo", "none"})["user_life_end"], "长期");
    EXPECT_EQ(ReadJson({"--photo", "none", "--long-term"})["user_life_end"], "20600315");
    EXPECT_EQ(ReadJson({"--photo", "none", "--long-term", "--valid-to", "slash"})["user_life_end"], "2060/03/15");
}

TEST_F(KestoCommands, PhotoTypesNamesAndEmbedding) {
    Json jpg = ReadJson({"--photo", "jpg", "--photo-name", "id", "--embed-photo"});
    // The library's own spelling of the extension, which matters where file names are
    // case-sensitive.
    std::string jpgPath = dir_.File("330106198307120426.Jpg");
    EXPECT_EQ(jpg["photo_file_name"], kesto_cli::PathToUtf8(jpgPath));
    std::string bytes = ReadFile(jpgPath);
    ASSERT_GT(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    std::string embedded = jpg["photo_base64"];
    // Integer division rounds the groups of three bytes up: 4 bytes would give (4 + 2) / 3 * 4 = 8
    // characters. Equality also rules out line breaks within the text.
    EXPECT_EQ(embedded.size(), (bytes.size() + 2) / 3 * 4);
    // The 24 bits of FF D8 FF split into the values 63, 61, 35 and 63, which the alphabet writes
    // as /, 9, j and /.
    EXPECT_EQ(embedded.substr(0, 4), "/9j/");  // FF D8 FF

    Json text = ReadJson({"--photo", "base64", "--photo-name-text", "holder", "--embed-photo"});
    EXPECT_EQ(text["photo_file_name"], kesto_cli::PathToUtf8(dir_.File("holder.txt")));
    // This photo file already holds Base64 text, so it is embedded as it stands and not encoded a
    // second time.
    EXPECT_EQ(text["photo_base64"], ReadFile(dir_.File("holder.txt")));

    Json wlt = ReadJson({"--photo", "wlt", "--photo-name", "name_id"});
    std::string wltName = wlt["photo_file_name"];
    EXPECT_NE(wltName.find("林晓梅_330106198307120426.WLT"), std::string::npos) << wltName;
}

// The library makes the photo folder the current directory and looks it up again from there,
// so kesto hands it over absolute: a relative folder still gets the photo.
TEST_F(KestoCommands, RelativePhotoFolder) {
    std::filesystem::current_path(dir_.path());
    std::filesystem::create_directory("relative");
    // Handed over as typed, the name would be looked up from inside the folder, as
    // relative/relative, and not be found.
    Outcome o = Run({"read", "--json", "--photo", "wlt", "--photo-dir", "relative"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string expected = dir_.File("relative") + kesto_test::PathSeparator() + "tmp.WLT";
    EXPECT_TRUE(FileExists(expected));
    EXPECT_EQ(Json::parse(o.out)["photo_file_name"], kesto_cli::PathToUtf8(expected));
}

TEST_F(KestoCommands, PhotoFolderOfTheProgram) {
    Outcome o = Run({"read", "--json", "--photo", "wlt", "--photo-dir-program", "--photo-name-text", "kesto-program-dir"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string expected = kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + "kesto-program-dir.WLT";
    EXPECT_EQ(Json::parse(o.out)["photo_file_name"], kesto_cli::PathToUtf8(expected));
    EXPECT_TRUE(FileExists(expected));
    // This file lies beside the test program and not in the scratch folder, so the test removes it
    // itself.
    std::remove(expected.c_str());
}

TEST_F(KestoCommands, FingerprintReadNamesItsFile) {
    Json j = ReadJson({"--fingerprint", "--photo", "none"});
    // The name is the default photo name with _FP added, and the file is made even though no photo
    // was asked for.
    EXPECT_EQ(j["fingerprint_file_name"], kesto_cli::PathToUtf8(dir_.File("tmp_FP.WLT")));
    EXPECT_EQ(kesto_test::FileSize(dir_.File("tmp_FP.WLT")), 1024);
}

// The library answers 1 for a fingerprint file it could not make as for a photo: kesto tells
// which from the paths, and still names the photo that was made.
TEST_F(KestoCommands, FingerprintFileNotMadeFailsTheReadByName) {
    // Blocks the file in the file system, so no simulator function has to be told to fail and the
    // photo is made as usual.
    std::filesystem::create_directory(dir_.File("tmp_FP.WLT"));  // a folder at the file's name
    Outcome o = Run({"read", "--fingerprint", "--photo-dir", dir_.path()});
    EXPECT_EQ(o.status, 6) << o.err;
    EXPECT_EQ(o.err, "kesto read: card read, but the fingerprint file could not be produced (result 1)\n");
    EXPECT_NE(o.out.find(kesto_cli::PathToUtf8(dir_.File("tmp.Bmp"))), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Fingerprint file  -"), std::string::npos) << o.out;
}

TEST_F(KestoCommands, TableIsAlignedUtf8) {
    Outcome o = Run({"read", "--photo", "none", "--sex", "word"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // Checked before the rows are indexed. Values start in a fixed column: "Reader port" has 11
    // characters and two spaces after it, so "Name" is followed by nine.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], "Reader port  1001");
    EXPECT_EQ(rows[1], "Card type    resident");
    EXPECT_EQ(rows[2], "Name         林晓梅");
    EXPECT_EQ(rows[3], "Sex          女");
    EXPECT_EQ(rows[7], "ID number    330106198307120426");
    EXPECT_EQ(rows[11], "Photo file   -");
}

// Control characters on the card reach the terminal visibly, never as escape sequences or rows
// of their own; the JSON keeps them exactly, escaped.
TEST_F(KestoCommands, TableShowsControlCharactersVisibly) {
    // The card's text as the reader delivers it: 256 UTF-16 units in 512 bytes. `put` takes a byte
    // offset and writes the low byte of each unit first; it checks no bounds, so a text must end
    // within the area.
    std::vector<unsigned char> area(512, 0);
    auto put = [&](std::size_t at, const std::u16string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            area[at + 2 * i] = static_cast<unsigned char>(text[i] & 0xff);
            area[at + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
    };
    // Spaces go in first because they are the padding of short fields, and the later puts write
    // over them. The offsets are in bytes, two a character: the eight digits at 36 end at 52,
    // where the address begins. Fields not set below stay blank.
    put(0, std::u16string(128, u' '));
    put(0, u"A\x1b[2JB");
    put(30, u"1");
    put(32, u"01");
    put(36, u"19830712");
    put(52, u"X\nY\x7f");
    put(122, u"330106198307120426");
    Sim_SetRawTextArea(area.data(), static_cast<int>(area.size()));
    Outcome o = Run({"read", "--photo", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The escape character becomes the four visible characters \x1b, and the rest of the sequence
    // stays as ordinary text.
    EXPECT_NE(o.out.find("\nName         A\\x1b[2JB\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nAddress      X\\x0aY\\x7f\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    // A line break printed as it is would put Y at the start of a line, where it could pass for a
    // row of the table.
    EXPECT_EQ(o.out.find("\nY"), std::string::npos) << "no row of its own for what follows a line break";
    Json j = ReadJson({"--photo", "none"});
    EXPECT_EQ(j["name"], "A\x1b[2JB");
    EXPECT_EQ(j["address"], "X\nY\x7f");
}

// A bidi control in the card's text (U+202E turns the rest of a line around) is shown as
// \u202e in the field's and the warning's rows alike, and the length warning counts characters.
TEST_F(KestoCommands, WarningRowsShowFormatControlsVisibly) {
    std::vector<unsigned char> area(512, 0);
    auto put = [&](std::size_t at, const std::u16string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            area[at + 2 * i] = static_cast<unsigned char>(text[i] & 0xff);
            area[at + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
    };
    put(0, std::u16string(128, u' '));
    put(0, u"A\u202eB");
    put(30, u"1");
    put(32, u"01");
    put(36, u"19830712");
    put(122, u"330106198307120\u202e4");  // 17 characters, 19 bytes in UTF-8
    Sim_SetRawTextArea(area.data(), static_cast<int>(area.size()));
    Outcome o = Run({"read", "--photo", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\nWarning      id_number: '330106198307120\\u202e4' has 17 characters, not 18\n"),
              std::string::npos)
        << o.out;
    // These three bytes are U+202E in UTF-8; none may reach the terminal as they are, in the
    // field's row or the warning's.
    EXPECT_EQ(o.out.find("\xe2\x80\xae"), std::string::npos) << o.out;
    Json j = ReadJson({"--photo", "none"});
    // In JSON the message keeps the character itself; the visible form belongs to the table.
    EXPECT_EQ(j["warnings"][0]["message"], "'330106198307120\u202e4' has 17 characters, not 18");
}

TEST_F(KestoCommands, SamShowsTheModule) {
    Outcome o = Run({"sam"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Reader port  1001\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("SAM status   ready\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("SAM ID       53494D0100000001000000000000002A"), std::string::npos) << o.out;
}

TEST_F(KestoCommands, FindAndSamSpeakJson) {
    Outcome find = Run({"find", "--json"});
    ASSERT_EQ(find.status, 0) << find.err;
    // The whole output is compared: one compact object and its line break.
    EXPECT_EQ(find.out, "{\"port\":1001}\n");
    Outcome sam = Run({"sam", "--json"});
    ASSERT_EQ(sam.status, 0) << sam.err;
    EXPECT_EQ(sam.out, "{\"port\":1001,\"sam_status\":\"ready\",\"sam_id\":\"53494D0100000001000000000000002A\"}\n");
    ServeOn(dir_, "none");
    Outcome none = Run({"find", "--json"});
    EXPECT_EQ(none.status, 1);
    // A failed search prints no JSON at all, so a script has the exit status to go by.
    EXPECT_EQ(none.out, "");
}

// Doctor asks every port, USB first, and names the files it runs on; --json rates what it found
// and exits as a monitoring plugin does (0 ok, 1 warning, 2 critical).
TEST_F(KestoCommands, DoctorReport) {
    // `forcedSamIdFail` names whichever function is to fail, not only the one that reads the ID.
    // `samId` is checked on the ports that answered, so it has no effect in rows where none does.
    struct Case {
        const char* what;
        const char* ports;           // the fixture's
        const char* forcedSamIdFail;  // "" or the function made to fail
        int status;
        std::vector<int> answering;
        bool samId;
        const char* health;
    };
    // The ports 3, 1016, 1 of the second row are reported as 1016, 1, 3: USB first, then the
    // serial ones in rising order. A module that stays silent keeps its port out of the list, so
    // that case is rated like having no reader.
    const std::vector<Case> cases{
        {"the sample reader", "1001", "", 0, {1001}, true, "ok"},
        {"USB and serial", "3, 1016, 1", "", 0, {1016, 1, 3}, true, "ok"},
        {"no ID from the module", "1005", "SDT_GetSAMIDToStr", 1, {1005}, false, "warning"},
        {"a module that does not answer", "1005", "SDT_GetSAMStatus", 2, {}, false, "critical"},
        {"no reader", "none", "", 2, {}, false, "critical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim_Reset();
        ServeOn(dir_, c.ports);
        if (*c.forcedSamIdFail != '\0') Force(c.forcedSamIdFail, 0x61);
        Outcome o = Run({"doctor", "--json"});
        EXPECT_EQ(o.status, c.status) << o.err;
        // The report is printed and parsed whatever the status, unlike `find`, which prints
        // nothing when it fails.
        Json j = Json::parse(o.out);
        EXPECT_TRUE(j["error"].is_null());
        EXPECT_EQ(j["kesto_version"], KESTO_TOOL_VERSION);
        std::vector<int> answering;
        for (const Json& port : j["ports"]) {
            answering.push_back(port["port"]);
            EXPECT_EQ(port["sam_id"].is_string(), c.samId) << port;
        }
        EXPECT_EQ(answering, c.answering);
        ASSERT_EQ(j["modules"].size(), 3u);
        const std::vector<std::string> roles{"library", "reader library", "photo decoder"};
        for (std::size_t i = 0; i < roles.size(); ++i) {
            EXPECT_EQ(j["modules"][i]["role"], roles[i]);
            std::string path = j["modules"][i]["path"];
            // The path in the JSON is UTF-8; built from a plain string, it would be read in the
            // system's code page on Windows.
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
        }
        EXPECT_EQ(j["modules"][1]["simulator"], true);
        EXPECT_EQ(j["modules"][2]["simulator"], true);
        unsigned page = kesto_cli::AnsiCodePage();
        // A code page of 0 means that the platform has none, and is reported as null.
        EXPECT_EQ(j["ansi_code_page"], page == 0 ? Json(nullptr) : Json(page));
        EXPECT_EQ(j["status"], c.health);
        EXPECT_EQ(j["status_reasons"].empty(), c.status == 0) << j["status_reasons"];
        // The reader named is the first in the list of ports that answered, or null when the list
        // is empty.
        EXPECT_EQ(j["reader"], c.answering.empty() ? Json(nullptr) : Json(j["ports"][0]));
    }
}

TEST_F(KestoCommands, DoctorTextNamesTheSimulator) {
    Outcome o = Run({"doctor"});
    // Still status 0: the warning about the simulator is printed but does not count in the rating.
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("kesto           " KESTO_TOOL_VERSION "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("ports           1001 1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("SAM ID 1001     53494D0100000001000000000000002A\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(", the simulator\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("warning: the reader library is our simulator"), std::string::npos) << o.out;
}

// The conversions from the shell, end to end: compressed photo -> BMP -> JPEG -> text -> file.
TEST_F(KestoCommands, PhotoCommandsRoundTrip) {
    // Each step takes the file the step before it made, so a failure ends the test at once. The
    // read supplies the compressed photo to start from.
    ASSERT_EQ(ReadJson({"--photo", "wlt"})["photo_file_name"], kesto_cli::PathToUtf8(dir_.File("tmp.WLT")));

    Outcome decode = Run({"photo", "decode", dir_.File("tmp.WLT")});
    ASSERT_EQ(decode.status, 0) << decode.err;
    // The decoded picture is put beside its source, with the extension changed.
    EXPECT_EQ(decode.out, kesto_cli::PathToUtf8(dir_.File("tmp.Bmp")) + "\n");

    std::string jpg = dir_.File("photo.jpg");
    Outcome convert = Run({"photo", "convert", dir_.File("tmp.Bmp"), jpg});
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(ReadFile(jpg).substr(0, 2), "\xFF\xD8");

    Outcome text = Run({"photo", "base64", jpg});
    ASSERT_EQ(text.status, 0) << text.err;
    // The decoder has to accept the line break that the encoder prints after its text.
    kesto_test::WriteFile(dir_.File("photo.txt"), text.out);  // with its line break

    Outcome back = Run({"photo", "unbase64", dir_.File("photo.txt")});
    ASSERT_EQ(back.status, 0) << back.err;
    // The size less one on the next line would wrap round on an empty output.
    ASSERT_FALSE(back.out.empty());
    std::string written = back.out.substr(0, back.out.size() - 1);
    // The name of the decoded file is the command's choice, so it is taken from the output, and
    // the bytes must match the JPEG that was encoded.
    EXPECT_EQ(ReadFile(written), ReadFile(jpg));
}

// What is no file to encode, or no text to decode, ends at once with exit 7 and says why.
TEST_F(KestoCommands, PhotoTextCommandsRefuseWhatTheyCannotTake) {
    const std::string tooLarge = dir_.File("too-large.jpg");
    kesto_test::WriteFile(tooLarge, "");
    // One byte over the limit is the smallest size that must be refused. Extending the file avoids
    // writing that much data.
    std::filesystem::resize_file(tooLarge, KESTO_MAX_BASE64_FILE_BYTES + 1u);  // sparse
    // The first four letters all belong to the alphabet, so the space after "this" is the first
    // character to fail, number 5 counting from 1.
    kesto_test::WriteFile(dir_.File("prose.txt"), "this is no Base64 text\n");
    kesto_test::WriteFile(dir_.File("blank.txt"), " \r\n");
    // Seven characters without the line break, one short of two groups of four.
    kesto_test::WriteFile(dir_.File("cut.txt"), "Zm9vYmF\n");
    // Eight characters, so the length is right, but a text may end in at most two '='.
    kesto_test::WriteFile(dir_.File("padded.txt"), "Zm9v====\n");
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/zero";  // endless: it must not be read
#endif
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"photo", "base64", device}, "cannot read"},
        {{"photo", "base64", dir_.path()}, "not a regular file"},
        {{"photo", "base64", tooLarge}, "larger than 64 MiB"},
        {{"photo", "unbase64", device}, "cannot read"},
        {{"photo", "unbase64", dir_.File("prose.txt")}, "character 5 is outside the Base64 alphabet"},
        {{"photo", "unbase64", dir_.File("blank.txt")}, "holds no Base64 text"},
        {{"photo", "unbase64", dir_.File("cut.txt")}, "is not a multiple of 4"},
        {{"photo", "unbase64", dir_.File("padded.txt")}, "too many '='"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 7);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

// A conversion that writes nothing is a failure, and an existing OUT is left as it was.
TEST_F(KestoCommands, FailedConversionLeavesTheDestination) {
    // The name says BMP but the content is plain text, so the conversion fails on what the file
    // holds.
    std::string notImage = dir_.File("not-an-image.bmp");
    std::string out = dir_.File("out.jpg");
    kesto_test::WriteFile(notImage, "plain text");
    kesto_test::WriteFile(out, "before");
    Outcome o = Run({"photo", "convert", notImage, out});
    EXPECT_EQ(o.status, 7);
    EXPECT_NE(o.err.find("wrote nothing"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(out), "before");
    // The source and the old output are the only entries, so the failed conversion left no
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
