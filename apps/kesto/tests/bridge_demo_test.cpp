// What `kesto serve --demo` and the event stream's read options add to the bridge: the page's
// files by exact path alone, the stream's query refused as a read's body is, and a missing
// configuration file that allows nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bridge/bridge_config.h"
#include "web/card_answers.h"
#include "bridge/bridge_server.h"
#include "bridge/http_exchange.h"
#include "bridge/demo_pages.h"
#include "bridge/sender_policy.h"
#include "output/exit_status.h"
#include "policy/bridge_policy.h"
#include "support/test_paths.h"
#include "system/platform.h"

namespace {

using kesto_cli::Route;

const char kToken[] = "0123456789abcdef0123456789abcdef";
// An array, not a pointer, so that sizeof counts what follows the inner NUL. The test passes
// sizeof - 1 bytes, which drops only the closing NUL.
const char kNulName[] = "/examples/web/counter.html\0.js";

// The port is set before AllowDemoPage, which gets nothing but the rules and adds origins that
// carry the port.
kesto_cli::SenderRules DemoRules() {
    kesto_cli::SenderRules rules;
    rules.port = 24010;
    rules.origins = {"https://counter.example"};
    rules.token = kToken;
    kesto_cli::AllowDemoPage(rules);
    return rules;
}

// A browser's navigation to the page: a GET with neither Origin nor token.
kesto_cli::RequestHead Navigation(const std::string& target) {
    kesto_cli::RequestHead head;
    head.method = "GET";
    head.target = target;
    head.host = "127.0.0.1:24010";
    // The head starts with an allowed host and the user's own peer, so a test that changes one
    // field sees the answer to that field alone.
    head.peer = kesto_cli::PeerUser::Own;
    return head;
}

TEST(DemoPagePolicy, ThePagesFilesPassByExactPathAlone) {
    kesto_cli::SenderRules rules = DemoRules();
    // The vectors compare in order: the configured origin stays first and the three loopback
    // spellings follow it, each with port 24010.
    EXPECT_EQ(rules.origins, (std::vector<std::string>{"https://counter.example", "http://127.0.0.1:24010",
                                                       "http://localhost:24010", "http://[::1]:24010"}));
    for (const char* target : {"/", "/examples/web/counter.html", "/examples/web/counter.html?bridge=http%3A%2F%2Fx",
                               "/examples/web/counter.js", "/examples/web/opened-as-file.js", "/clients/js/kesto-bridge.js"})
        EXPECT_EQ(kesto_cli::CheckRequest(rules, Navigation(target)).route, Route::Page) << target;

    // The module scripts come with the page's own Origin.
    kesto_cli::RequestHead script = Navigation("/clients/js/kesto-bridge.js");
    // Origin and Host change together, from the address to the name localhost, so the script
    // request stays one from the page's own server.
    script.origin = "http://localhost:24010";
    script.host = "localhost:24010";
    EXPECT_EQ(kesto_cli::CheckRequest(rules, script).route, Route::Page);

    // Every other spelling is no page: without the token it is refused as any request is.
    struct Case {
        const char* name;
        kesto_cli::RequestHead head;
        int status;
        const char* code;
    };
    // Builds a navigation and changes it in one place. The lambdas in the table capture nothing,
    // which is what lets them convert to the plain function pointer.
    auto spoilt = [](const char* target, void (*spoil)(kesto_cli::RequestHead&)) {
        kesto_cli::RequestHead head = Navigation(target);
        if (spoil) spoil(head);
        return head;
    };
    // The code tells which rule refused. A path that is merely not a page falls through to
    // token_required, while a wrong peer, Origin or Host has a code of its own even on the page's
    // path. The last two rows carry the right token, so their 404 comes from the query on the path
    // and not from a lacking token.
    const Case cases[] = {
        {"dot segments", Navigation("/examples/web/../web/counter.html"), 403, "token_required"},
        {"climbing out", Navigation("/../../../etc/passwd"), 403, "token_required"},
        {"encoded dot segments", Navigation("/examples/web/%2e%2e/web/counter.html"), 403, "token_required"},
        {"a second slash", Navigation("//examples/web/counter.html"), 403, "token_required"},
        {"a trailing slash", Navigation("/examples/web/counter.html/"), 403, "token_required"},
        {"another case", Navigation("/Examples/web/counter.html"), 403, "token_required"},
        {"backslashes", Navigation("/examples\\web\\counter.html"), 403, "token_required"},
        {"an escaped letter", Navigation("/examples/web/counter.htm%6c"), 403, "token_required"},
        {"a NUL after the name", Navigation(std::string(kNulName, sizeof kNulName - 1)), 403, "token_required"},
        {"a parameter", Navigation("/examples/web/counter.js;x"), 403, "token_required"},
        {"the folder", Navigation("/examples/web/"), 403, "token_required"},
        {"a file beside the page", Navigation("/examples/web/README.md"), 403, "token_required"},
        {"an absolute target", Navigation("http://127.0.0.1:24010/"), 403, "token_required"},
        {"another user's navigation", spoilt("/", [](kesto_cli::RequestHead& h) { h.peer = kesto_cli::PeerUser::Other; }), 403,
         "user_not_allowed"},
        {"a foreign page's fetch", spoilt("/", [](kesto_cli::RequestHead& h) { h.origin = "https://evil.example"; }), 403,
         "origin_not_allowed"},
        {"rebound host name", spoilt("/", [](kesto_cli::RequestHead& h) { h.host = "evil.example:24010"; }), 403,
         "host_not_allowed"},
        {"a POST", spoilt("/", [](kesto_cli::RequestHead& h) { h.method = "POST"; }), 405, "method_not_allowed"},
        {"a HEAD", spoilt("/examples/web/counter.html", [](kesto_cli::RequestHead& h) { h.method = "HEAD"; }), 405,
         "method_not_allowed"},
        {"a query on the read", spoilt("/v1/read?sex=word", [](kesto_cli::RequestHead& h) { h.authorization = std::string("Bearer ") + kToken; }),
         404, "not_found"},
        {"a query on the reader", spoilt("/v1/reader?x", [](kesto_cli::RequestHead& h) { h.authorization = std::string("Bearer ") + kToken; }),
         404, "not_found"},
    };
    for (const Case& c : cases) {
        // CheckRequest gets only the rules and the head, so the cases need no socket and no files,
        // and their order does not matter.
        kesto_cli::Verdict v = kesto_cli::CheckRequest(rules, c.head);
        EXPECT_EQ(v.route, Route::Refused) << c.name;
        EXPECT_EQ(v.status, c.status) << c.name;
        EXPECT_EQ(v.code, c.code) << c.name;
    }

    // Without --demo the same paths are nothing.
    kesto_cli::SenderRules plain = DemoRules();
    // Only the flag is turned off; the loopback origins that AllowDemoPage added are still in the
    // list. The refusal therefore shows that the flag, not the origins, opens the page's paths.
    plain.demoPages = false;
    EXPECT_EQ(kesto_cli::CheckRequest(plain, Navigation("/")).code, "token_required");
}

TEST(DemoPagePolicy, TheEventStreamTakesAQuery) {
    kesto_cli::RequestHead events = Navigation("/v1/events?sex=word&born=dash");
    // The head has an allowed Origin, asks for a WebSocket upgrade and carries no token, yet it
    // reaches the events route. Whether the query's options are valid is not asked here: the
    // policy looks at the path, and ParseEventRequest, tested below, at the options.
    events.origin = "https://counter.example";
    events.websocketUpgrade = true;
    EXPECT_EQ(kesto_cli::CheckRequest(DemoRules(), events).route, Route::Events);
    // A slash before the question mark makes another path, so the query is no help and the answer
    // is not_found.
    events.target = "/v1/events/?sex=word";
    EXPECT_EQ(kesto_cli::CheckRequest(DemoRules(), events).code, "not_found");
}

TEST(EventReadOptions, TheQueryIsRefusedAsAReadsBodyIs) {
    // For an accepted target the numbers are the option values expected after parsing, 0 where the
    // query leaves the option alone. In a refused row they are fillers that no check reads.
    struct Case {
        const char* target;
        bool accepted;
        int sexType, bornType, port, longTermType;  // what an accepted one sets
        bool fingerprint;
    };
    // Names and values are percent-decoded before they are matched: %73 is s and %64 is d, so
    // %73ex=wor%64 reads as sex=word and sets sexType to 1. Refused are unknown, repeated and
    // empty parameters, a stray & at either end, cut or non-hex escapes, a decoded NUL, and
    // numbers out of range or with trailing text. 99999999999 does not fit in 32 bits, so it also
    // tries overflow.
    const Case cases[] = {
        {"/v1/events", true, 0, 0, 0, 0, false},
        {"/v1/events?", true, 0, 0, 0, 0, false},
        {"/v1/events?sex=word&born=dash", true, 1, 3, 0, 0, false},
        {"/v1/events?%73ex=wor%64&born=dash", true, 1, 3, 0, 0, false},
        {"/v1/events?port=1001&long_term=true&fingerprint=true", true, 0, 0, 1001, 1, true},
        {"/v1/events?photo=none&valid_to=dot&nation=name-zu", true, 0, 0, 0, 0, false},
        {"/v1/events?photo_dir=/etc", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=Word", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=word&sex=code", false, 0, 0, 0, 0, false},
        {"/v1/events?sex", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=word&", false, 0, 0, 0, 0, false},
        {"/v1/events?&sex=word", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=wor%6", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=wor%zz", false, 0, 0, 0, 0, false},
        {"/v1/events?sex=word%00", false, 0, 0, 0, 0, false},
        {"/v1/events?port=80", false, 0, 0, 0, 0, false},
        {"/v1/events?port=1001x", false, 0, 0, 0, 0, false},
        {"/v1/events?port=99999999999", false, 0, 0, 0, 0, false},
        {"/v1/events?long_term=1", false, 0, 0, 0, 0, false},
        {"/v1/events?fingerprint=yes", false, 0, 0, 0, 0, false},
        {"/v1/events?photo=bmp", false, 0, 0, 0, 0, false},
        {"/v1/events?%FF=word", false, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so a value set by one target cannot make the next row pass.
        kesto_cli::ReadOptions options;
        std::string key;
        kesto_cli::Reply refusal;
        kesto_cli::Recipient recipient = kesto_cli::RecipientOf(nullptr, "");
        bool accepted = kesto_cli::ParseEventRequest(c.target, "/photos", options, key, recipient, refusal);
        EXPECT_EQ(accepted, c.accepted) << c.target;
        if (!accepted) {
            EXPECT_EQ(refusal.status, 400) << c.target;
            EXPECT_EQ(refusal.body["code"], "bad_request") << c.target;
            // A refused row ends here: what the parser left in options is not specified by this
            // test.
            continue;
        }
        EXPECT_EQ(options.sexType, c.sexType) << c.target;
        EXPECT_EQ(options.bornType, c.bornType) << c.target;
        EXPECT_EQ(options.port, c.port) << c.target;
        EXPECT_EQ(options.longTermType, c.longTermType) << c.target;
        EXPECT_EQ(options.fingerprint, c.fingerprint) << c.target;
        // The folder comes from the caller's argument, and the photo_dir row above is refused, so
        // a web page cannot choose where photos are written.
        EXPECT_EQ(options.photoDirectory, "/photos") << c.target;  // never the query's
    }

    // The same options in another order or spelling share one read.
    auto keyOf = [](const char* target) {
        // The options and the refusal are needed for the call but dropped; only the key is
        // compared. A refused target fails the expectation here and names itself.
        kesto_cli::ReadOptions options;
        std::string key;
        kesto_cli::Reply refusal;
        kesto_cli::Recipient recipient = kesto_cli::RecipientOf(nullptr, "");
        EXPECT_TRUE(kesto_cli::ParseEventRequest(target, "/photos", options, key, recipient, refusal)) << target;
        return key;
    };
    // The second target has the parameters swapped and one letter escaped, so equal keys mean the
    // key is made from the decoded options and not from the query's text.
    EXPECT_EQ(keyOf("/v1/events?sex=word&born=dash"), keyOf("/v1/events?born=dash&%73ex=word"));
    // The counterpart: a key that ignored the values would pass the check above but would hand one
    // client's format to another.
    EXPECT_NE(keyOf("/v1/events?sex=word"), keyOf("/v1/events?sex=code"));
}

class DemoPageFiles : public ::testing::Test {
protected:
    // Parents come before their children in the list, because create_directory makes one level
    // only. Each file's content names the file, so a test can tell which one was served.
    void SetUp() override {
        for (const char* folder : {"examples", "examples/web", "clients", "clients/js"})
            std::filesystem::create_directory(folder_.path() + "/" + folder);
        for (const char* file : {"examples/web/counter.html", "examples/web/counter.js", "examples/web/opened-as-file.js",
                                 "clients/js/kesto-bridge.js"})
            kesto_test::WriteFile(folder_.path() + "/" + file, std::string("content of ") + file);
    }
    kesto_test::ScratchDirectory folder_{"demo-pages"};
};

TEST_F(DemoPageFiles, ServedAsReadAtTheStartWithTheirTypes) {
    kesto_cli::BridgeSetup setup;
    setup.rules = DemoRules();
    setup.demo = std::make_shared<const kesto_cli::DemoPages>(kesto_cli::LoadDemoPages(folder_.path()));
    // Written after LoadDemoPages has run. The body expected below is still the first content,
    // which shows that pages are answered from memory and not read again from disk.
    kesto_test::WriteFile(folder_.path() + "/examples/web/counter.html", "changed later");

    // The Host is in capitals, but the redirect's bridge address is expected in lower case. It is
    // percent-encoded as a query value: %3A stands for a colon and %2F for a slash.
    std::string root = kesto_cli::AnswerRequestBytes(setup, "GET / HTTP/1.1\r\nHost: LOCALHOST:24010\r\n\r\n");
    // The first 13 characters are the protocol, the status and both spaces, so the reason phrase
    // is left open.
    EXPECT_EQ(root.substr(0, 13), "HTTP/1.1 303 ") << root;
    EXPECT_NE(root.find("\r\nLocation: /examples/web/counter.html?bridge=http%3A%2F%2Flocalhost%3A24010\r\n"),
              std::string::npos) << root;

    std::string page = kesto_cli::AnswerRequestBytes(
        setup, "GET /examples/web/counter.html?bridge=x HTTP/1.1\r\nHost: [::1]:24010\r\n\r\n");
    EXPECT_EQ(page.substr(0, 13), "HTTP/1.1 200 ") << page;
    EXPECT_NE(page.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("connect-src 'self' ws://[::1]:24010;"), std::string::npos) << page;
    EXPECT_NE(page.find("frame-ancestors 'none'"), std::string::npos) << page;
    // No other origin is given leave to read the page through a cross-origin fetch.
    EXPECT_EQ(page.find("Access-Control-Allow-Origin"), std::string::npos) << page;
    // The body starts 4 characters after the start of the blank line's \r\n\r\n. Comparing the
    // whole rest also catches bytes added after the content.
    EXPECT_EQ(page.substr(page.find("\r\n\r\n") + 4), "content of examples/web/counter.html");

    std::string client = kesto_cli::AnswerRequestBytes(
        setup, "GET /clients/js/kesto-bridge.js HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nOrigin: http://127.0.0.1:24010\r\n\r\n");
    EXPECT_NE(client.find("\r\nContent-Type: text/javascript; charset=utf-8\r\n"), std::string::npos) << client;
    EXPECT_EQ(client.substr(client.find("\r\n\r\n") + 4), "content of clients/js/kesto-bridge.js");
}

TEST_F(DemoPageFiles, AFileMissingOrOfAnotherKindStopsTheStart) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& folder);
        const char* why;
    };
    // Each row breaks one of the four files and leaves the others whole, so the reason in the
    // message can only come from that one. The oversized page has 256 * 1024 + 1 = 262145 bytes,
    // one more than 256 KiB.
    const Case cases[] = {
        {"missing", [](const std::string& f) { std::filesystem::remove(f + "/clients/js/kesto-bridge.js"); }, "is missing"},
        {"a folder", [](const std::string& f) {
             std::filesystem::remove(f + "/examples/web/counter.js");
             std::filesystem::create_directory(f + "/examples/web/counter.js");
         }, "is not a regular file"},
        {"too large", [](const std::string& f) { kesto_test::WriteFile(f + "/examples/web/counter.html", std::string(256 * 1024 + 1, 'x')); },
         "is larger"},
    };
    for (const Case& c : cases) {
        // Rebuilds the tree for each row. On the first round the fixture has already made it,
        // which does no harm: create_directory accepts a folder that exists and the files are
        // written again.
        SetUp();
        c.spoil(folder_.path());
        try {
            kesto_cli::LoadDemoPages(folder_.path());
            // Reached only when nothing was thrown; without it a load that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const kesto_cli::Failure& failure) {
            EXPECT_EQ(failure.status(), kesto_cli::ExitStatus::FileOperation) << c.name;
            EXPECT_NE(std::string(failure.what()).find(c.why), std::string::npos) << c.name << ": " << failure.what();
        }
        // Both trees go before the next round, since the second row leaves a folder named
        // counter.js where SetUp must write a file.
        std::filesystem::remove_all(folder_.path() + "/examples");
        std::filesystem::remove_all(folder_.path() + "/clients");
    }
}

// Overwrites or (empty value) removes a variable, as a user's shell would have set it.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    // On Windows an empty value already removes the variable. On POSIX setenv would keep it with
    // an empty value, hence the separate unsetenv below.
    _putenv_s(name, value);
#else
    if (*value == '\0')
        unsetenv(name);
    else
        setenv(name, value, 1);
#endif
}

TEST(DemoSimulator, OfferedBesideTheProgramUnlessTheEnvironmentNamesAFolder) {
    // A folder named by the tester's environment would be kept by the call under test, so there
    // would be no offer to look at.
    if (std::getenv("KESTO_READER_LIBRARY_DIR") != nullptr) GTEST_SKIP() << "KESTO_READER_LIBRARY_DIR is set for the tests";
    kesto_cli::OfferDemoSimulator();
    const char* offered = std::getenv("KESTO_READER_LIBRARY_DIR");
    ASSERT_NE(offered, nullptr);
    std::string folder = offered;
    std::string program = kesto_test::ProgramDirectory();
    // The parent of the program's folder: for /b/tests it is /b, and the offered folder must then
    // begin with /b/ and end in /simulator, whose 10 characters the second check takes.
    std::string prefix = program.substr(0, program.find_last_of("/\\"));
    EXPECT_EQ(folder.substr(0, prefix.size() + 1), prefix + "/") << folder;
    EXPECT_EQ(folder.substr(folder.size() - 10), "/simulator") << folder;

    // The second half: a folder the user has named must survive the call unchanged.
    SetVariable("KESTO_READER_LIBRARY_DIR", "/opt/reader");
    kesto_cli::OfferDemoSimulator();
    EXPECT_STREQ(std::getenv("KESTO_READER_LIBRARY_DIR"), "/opt/reader");
    // The environment belongs to the whole test process, so the variable is removed again for the
    // tests that run after this one.
    SetVariable("KESTO_READER_LIBRARY_DIR", "");
}

TEST(BridgeConfigFile, AMissingFileAllowsNothingAndSaysSo) {
    kesto_test::ScratchDirectory folder{"bridge-config"};
    bool missing = false;
    EXPECT_TRUE(kesto_cli::ReadPolicyFile(folder.File("bridge.json"), false, &missing).origins.empty());
    EXPECT_TRUE(missing);
    // A missing parent folder counts as the same absence as a missing file: no origins, and no
    // exception.
    EXPECT_TRUE(kesto_cli::ReadPolicyFile(folder.File("no-folder/bridge.json"), false, &missing).origins.empty());
    EXPECT_TRUE(missing);

    kesto_test::WriteFile(folder.File("bridge.json"), R"({"allow_origins": ["https://counter.example"]})");
    // missing is still true from the calls above, so the check below also shows that a successful
    // read sets it back to false.
    kesto_cli::BridgePolicy policy = kesto_cli::CombinePolicy({kesto_cli::ReadPolicyFile(folder.File("bridge.json"), false, &missing)});
    EXPECT_EQ(policy.Origins(), std::vector<std::string>{"https://counter.example"});
    EXPECT_FALSE(missing);

    // Something at the name that cannot be read is no absence.
    std::filesystem::create_directory(folder.File("folder.json"));
    // Were this taken for an absent file, a broken configuration would pass silently as an empty
    // one; it has to throw instead.
    EXPECT_THROW(kesto_cli::ReadPolicyFile(folder.File("folder.json"), false, &missing), kesto_cli::Failure);
    std::string why;
    // The link exists but its target does not, so an existence check that follows links would call
    // it missing. Where the system does not let the test make a link, this part is passed over.
    if (kesto_test::MakeSymbolicLink(folder.File("nowhere.json"), folder.File("link.json"), &why)) {
        EXPECT_THROW(kesto_cli::ReadPolicyFile(folder.File("link.json"), false, &missing), kesto_cli::Failure);
    }
}

}  // namespace
