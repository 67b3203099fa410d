// The bridge's request handling without a socket: the sender policy's verdicts, one row per
// attacker's request that must fail, and whole requests answered as the server answers them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/bridge_config.h"
#include "bridge/bridge_server.h"
#include "bridge/http_exchange.h"
#include "bridge/sender_policy.h"
#include "output/exit_status.h"
#include "policy/bridge_policy.h"
#include "sim_control.h"
#include "support/test_paths.h"

namespace {

using kesto_cli::CheckRequest;
using kesto_cli::RequestHead;
using kesto_cli::Route;

const char kToken[] = "0123456789abcdef0123456789abcdef";
const char kAllowed[] = "https://counter.example";

kesto_cli::SenderRules Rules() {
    kesto_cli::SenderRules rules;
    rules.port = 24010;
    rules.origins = {kAllowed, "http://localhost:8080"};
    rules.token = kToken;
    return rules;
}

// A browser's read from the allowed page, which each case below spoils in one way.
RequestHead BrowserRead() {
    RequestHead head;
    head.peer = kesto_cli::PeerUser::Own;
    head.method = "POST";
    head.target = "/v1/read";
    head.host = "127.0.0.1:24010";
    head.origin = kAllowed;
    head.contentType = "application/json";
    return head;
}

struct Refusal {
    const char* name;
    void (*spoil)(RequestHead&);
    int status;
    const char* code;
};

const Refusal kRefusals[] = {
    {"another user, allowed origin", [](RequestHead& h) { h.peer = kesto_cli::PeerUser::Other; }, 403, "user_not_allowed"},
    {"another user, with the token",
     [](RequestHead& h) { h.peer = kesto_cli::PeerUser::Other; h.origin.reset(); h.authorization = std::string("Bearer ") + kToken; },
     403, "user_not_allowed"},
    {"a user that cannot be told", [](RequestHead& h) { h.peer = kesto_cli::PeerUser::Unknown; }, 403, "user_not_allowed"},
    {"another user's preflight", [](RequestHead& h) { h.peer = kesto_cli::PeerUser::Other; h.method = "OPTIONS"; h.requestMethod = "POST"; }, 403, "user_not_allowed"},
    {"foreign origin", [](RequestHead& h) { h.origin = "https://evil.example"; }, 403, "origin_not_allowed"},
    {"opaque origin null", [](RequestHead& h) { h.origin = "null"; }, 403, "origin_not_allowed"},
    {"allowed host, other port", [](RequestHead& h) { h.origin = "https://counter.example:8443"; }, 403, "origin_not_allowed"},
    {"allowed host, other scheme", [](RequestHead& h) { h.origin = "http://counter.example"; }, 403, "origin_not_allowed"},
    {"suffix of an allowed host", [](RequestHead& h) { h.origin = "https://counter.example.evil.example"; }, 403, "origin_not_allowed"},
    {"allowed origin with a path", [](RequestHead& h) { h.origin = "https://counter.example/"; }, 403, "origin_not_allowed"},
    {"second spelling of an allowed origin", [](RequestHead& h) { h.origin = "HTTPS://COUNTER.EXAMPLE"; }, 403, "origin_not_allowed"},
    {"empty origin", [](RequestHead& h) { h.origin = ""; }, 403, "origin_not_allowed"},
    {"rebound host name", [](RequestHead& h) { h.host = "attacker.example:24010"; }, 403, "host_not_allowed"},
    {"host without the port", [](RequestHead& h) { h.host = "127.0.0.1"; }, 403, "host_not_allowed"},
    {"host naming another port", [](RequestHead& h) { h.host = "localhost:80"; }, 403, "host_not_allowed"},
    {"no host", [](RequestHead& h) { h.host.reset(); }, 403, "host_not_allowed"},
    {"no origin and no token", [](RequestHead& h) { h.origin.reset(); }, 403, "token_required"},
    {"no origin, wrong token", [](RequestHead& h) { h.origin.reset(); h.authorization = "Bearer 0123456789abcdef0123456789abcdee"; }, 403, "token_required"},
    {"no origin, token's prefix", [](RequestHead& h) { h.origin.reset(); h.authorization = "Bearer 0123456789abcdef"; }, 403, "token_required"},
    {"no origin, token as basic", [](RequestHead& h) { h.origin.reset(); h.authorization = std::string("Basic ") + kToken; }, 403, "token_required"},
    {"read by GET, as an <img> asks", [](RequestHead& h) { h.method = "GET"; h.contentType.reset(); }, 405, "method_not_allowed"},
    {"read by a form's POST", [](RequestHead& h) { h.contentType = "application/x-www-form-urlencoded"; }, 415, "json_required"},
    {"read by text/plain, which needs no preflight", [](RequestHead& h) { h.contentType = "text/plain"; }, 415, "json_required"},
    {"read without a type", [](RequestHead& h) { h.contentType.reset(); }, 415, "json_required"},
    {"events without the upgrade", [](RequestHead& h) { h.method = "GET"; h.target = "/v1/events"; }, 400, "websocket_required"},
    {"events upgrade from a foreign page",
     [](RequestHead& h) { h.method = "GET"; h.target = "/v1/events"; h.websocketUpgrade = true; h.origin = "https://evil.example"; },
     403, "origin_not_allowed"},
    {"events upgrade with null origin",
     [](RequestHead& h) { h.method = "GET"; h.target = "/v1/events"; h.websocketUpgrade = true; h.origin = "null"; },
     403, "origin_not_allowed"},
    {"preflight from a foreign page", [](RequestHead& h) { h.method = "OPTIONS"; h.requestMethod = "POST"; h.origin = "https://evil.example"; }, 403, "origin_not_allowed"},
    {"preflight without an origin", [](RequestHead& h) { h.method = "OPTIONS"; h.requestMethod = "POST"; h.origin.reset(); }, 403, "preflight_refused"},
    {"preflight for another method", [](RequestHead& h) { h.method = "OPTIONS"; h.requestMethod = "DELETE"; }, 403, "preflight_refused"},
    {"unknown path", [](RequestHead& h) { h.target = "/v1/read/../admin"; }, 404, "not_found"},
    {"query on the read", [](RequestHead& h) { h.target = "/v1/read?x=1"; }, 404, "not_found"},
};

TEST(BridgeSenderPolicy, RefusesEachAttackersRequest) {
    kesto_cli::SenderRules rules = Rules();
    for (const Refusal& r : kRefusals) {
        RequestHead head = BrowserRead();
        r.spoil(head);
        kesto_cli::Verdict v = CheckRequest(rules, head);
        EXPECT_EQ(v.route, Route::Refused) << r.name;
        EXPECT_EQ(v.status, r.status) << r.name;
        EXPECT_EQ(v.code, r.code) << r.name;
        // CORS names an origin only when it is the allowed one, never another or "*".
        EXPECT_TRUE(v.allowOrigin.empty() || v.allowOrigin == kAllowed) << r.name;
    }
}

TEST(BridgeSenderPolicy, LetsTheAllowedThrough) {
    kesto_cli::SenderRules rules = Rules();
    kesto_cli::Verdict v = CheckRequest(rules, BrowserRead());
    EXPECT_EQ(v.route, Route::Read);
    EXPECT_EQ(v.allowOrigin, kAllowed);

    RequestHead local = BrowserRead();
    local.origin.reset();
    local.host = "[::1]:24010";
    local.authorization = std::string("Bearer ") + kToken;
    local.contentType = "application/json; charset=utf-8";
    v = CheckRequest(rules, local);
    EXPECT_EQ(v.route, Route::Read);
    EXPECT_TRUE(v.allowOrigin.empty());

    RequestHead preflight = BrowserRead();
    preflight.method = "OPTIONS";
    preflight.requestMethod = "POST";
    preflight.host = "localhost:24010";
    preflight.privateNetworkRequest = true;
    v = CheckRequest(rules, preflight);
    EXPECT_EQ(v.route, Route::Preflight);
    EXPECT_TRUE(v.allowPrivateNetwork);
    EXPECT_FALSE(v.allowLocalNetwork);
    preflight.privateNetworkRequest = false;
    preflight.localNetworkRequest = true;
    v = CheckRequest(rules, preflight);
    EXPECT_FALSE(v.allowPrivateNetwork);
    EXPECT_TRUE(v.allowLocalNetwork);

    RequestHead events = BrowserRead();
    events.method = "GET";
    events.target = "/v1/events";
    events.contentType.reset();
    events.websocketUpgrade = true;
    EXPECT_EQ(CheckRequest(rules, events).route, Route::Events);
}

TEST(BridgeOrigins, OnlyExactOriginsMayBeListed) {
    struct Case {
        const char* given;
        const char* canonical;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://counter.example", "https://counter.example"},
        {"HTTPS://Counter.Example:443", "https://counter.example"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://127.0.0.1:80", "http://127.0.0.1"},
        {"http://[::1]:3000", "http://[::1]:3000"},
        {"null", nullptr},
        {"*", nullptr},
        {"https://*.counter.example", nullptr},
        {"https://counter.example/", nullptr},
        {"https://counter.example/path", nullptr},
        {"https://user@counter.example", nullptr},
        {"file://", nullptr},
        {"ftp://counter.example", nullptr},
        {"https://counter.example:0", nullptr},
        {"https://counter.example:65536", nullptr},
        {"https://counter.example:", nullptr},
        {"counter.example", nullptr},
    };
    for (const Case& c : cases) {
        auto canonical = kesto_cli::CanonicalOrigin(c.given);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(canonical) << c.given;
            EXPECT_THROW(kesto_cli::CheckedOrigins({c.given}), kesto_cli::Failure) << c.given;
        } else {
            ASSERT_TRUE(canonical) << c.given;
            EXPECT_EQ(*canonical, c.canonical) << c.given;
        }
    }
}

// Whole requests through the server's own parser and handlers, the simulator as the reader.
class BridgeRequests : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        cwd_ = std::filesystem::current_path();
        setup_.rules = Rules();
        setup_.photoFolder = folder_.path();
    }
    void TearDown() override {
        std::filesystem::current_path(cwd_);  // the read makes the photo folder current
        Sim_Reset();
    }
    std::string Answer(const std::string& request) { return kesto_cli::AnswerRequestBytes(setup_, request); }
    static int Status(const std::string& response) { return std::stoi(response.substr(9, 3)); }
    static nlohmann::json Body(const std::string& response) {
        return nlohmann::json::parse(response.substr(response.find("\r\n\r\n") + 4));
    }
    static std::string Read(const std::string& body, const std::string& origin = kAllowed) {
        return "POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:24010\r\n" +
               (origin.empty() ? std::string("Authorization: Bearer ") + kToken : "Origin: " + origin) +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static std::string Events(const std::string& query, const std::string& origin) {
        return "GET /v1/events" + query + " HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nOrigin: " + origin +
               "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    }

    kesto_test::ScratchDirectory folder_{"bridge-photos"};
    kesto_cli::BridgeSetup setup_;
    std::filesystem::path cwd_;
};

TEST_F(BridgeRequests, ReadAnswersTheRecordWithItsPhotoAndLeavesNoFile) {
    std::string response = Answer(Read("{}"));
    ASSERT_EQ(Status(response), 200) << response;
    EXPECT_NE(response.find("\r\nAccess-Control-Allow-Origin: https://counter.example\r\n"), std::string::npos);
    EXPECT_NE(response.find("\r\nVary: Origin\r\n"), std::string::npos);
    nlohmann::json card = Body(response);
    EXPECT_EQ(card["name"], "林晓梅");
    EXPECT_EQ(card["id_number"], "330106198307120426");
    EXPECT_TRUE(card["photo_file_name"].is_null());
    ASSERT_TRUE(card["photo_jpeg_base64"].is_string());
    EXPECT_EQ(card["photo_jpeg_base64"].get<std::string>().substr(0, 4), "/9j/");  // FF D8 FF: a JPEG
    std::filesystem::current_path(cwd_);
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));

    // The fingerprint goes to the token's senders (an origin needs a scope that grants it).
    nlohmann::json styled = Body(Answer(Read(R"({"sex":"word","born":"dash","fingerprint":true,"photo":"none"})", "")));
    EXPECT_EQ(styled["sex"], "女");
    EXPECT_EQ(styled["born"], "1983-07-12");
    EXPECT_TRUE(styled["photo_jpeg_base64"].is_null());
    EXPECT_TRUE(styled["fingerprint_base64"].is_string());
    std::filesystem::current_path(cwd_);
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

// A fingerprint file the library could not make is said in the answer, the card's fields kept.
TEST_F(BridgeRequests, AFingerprintFileNotMadeIsSaidInTheAnswer) {
    std::filesystem::create_directory(folder_.File("tmp_FP.WLT"));  // a folder at the file's name
    std::string response = Answer(Read(R"({"fingerprint":true,"photo":"none"})", ""));
    ASSERT_EQ(Status(response), 200) << response;
    nlohmann::json card = Body(response);
    EXPECT_EQ(card["id_number"], "330106198307120426");
    EXPECT_TRUE(card["fingerprint_base64"].is_null());
    EXPECT_EQ(card["photo_problem"], "the fingerprint file could not be produced (result 1)");
    std::filesystem::current_path(cwd_);
}

// Scopes x routes: what each sender gets of a read, what it is refused, and that a refusal
// is the scope's 403, never a silent drop.
TEST_F(BridgeRequests, EachOriginGetsItsScopeAndIsRefusedBeyondIt) {
    const char kClinic[] = "https://clinic.example";
    const char kDesk[] = "https://desk.example";
    kesto_cli::PolicyLayer layer = kesto_cli::ParsePolicyText(
        R"({"allow_origins": ["https://counter.example"], "origins": {
            "https://clinic.example": {"fields": ["name", "id_number_masked", "age"], "events": true},
            "https://desk.example": {"fields": ["name", "sex"], "photo": true, "fingerprint": true}}})",
        "bridge.json", false);
    setup_.policy = std::make_shared<kesto_cli::BridgePolicy>(kesto_cli::CombinePolicy({layer}));
    setup_.rules.origins = setup_.policy->Origins();
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::vector<std::string> keys;  // of a 200's card; the 403's message for a refusal
    };
    const std::vector<std::string> everyKey = {"port", "card_type", "name", "sex", "nation", "born", "address", "id_number",
                                               "authority", "user_life_begin", "user_life_end", "photo_file_name",
                                               "photo_jpeg_base64"};
    const Case cases[] = {
        {"clinic, defaults", Read("{}", kClinic), 200, {"port", "card_type", "name", "id_number_masked", "age"}},
        {"clinic, fewer fields", Read(R"({"fields":["age"]})", kClinic), 200, {"port", "card_type", "age"}},
        {"clinic, the photo", Read(R"({"photo":"jpg"})", kClinic), 403, {"does not grant the photo"}},
        {"clinic, the fingerprint", Read(R"({"fingerprint":true})", kClinic), 403, {"does not grant the fingerprint"}},
        {"clinic, a field more", Read(R"({"fields":["name","id_number"]})", kClinic), 403, {"does not grant \"id_number\""}},
        {"clinic, events asking the photo", Events("?photo=jpg", kClinic), 403, {"does not grant the photo"}},
        {"clinic, events", Events("?fields=name,age", kClinic), 101, {}},
        {"desk, defaults", Read("{}", kDesk), 200, {"port", "card_type", "name", "sex", "photo_jpeg_base64"}},
        {"desk, the fingerprint", Read(R"({"fingerprint":true})", kDesk), 200,
         {"port", "card_type", "name", "sex", "fingerprint_base64", "photo_jpeg_base64"}},
        {"desk, events", Events("", kDesk), 403, {"does not grant the event stream"}},
        {"listed, defaults", Read("{}"), 200, everyKey},
        {"listed, the fingerprint", Read(R"({"fingerprint":true})"), 403, {"does not grant the fingerprint"}},
        {"a field no card has", Read(R"({"fields":["salary"]})", kClinic), 400, {}},
    };
    for (const Case& c : cases) {
        std::string response = Answer(c.request);
        ASSERT_EQ(Status(response), c.status) << c.name << "\n" << response;
        std::filesystem::current_path(cwd_);
        if (c.status == 101 || c.status == 400) continue;
        nlohmann::ordered_json body = nlohmann::ordered_json::parse(response.substr(response.find("\r\n\r\n") + 4));
        if (c.status == 403) {
            EXPECT_EQ(body["code"], "outside_scope") << c.name;
            EXPECT_NE(body["message"].get<std::string>().find(c.keys[0]), std::string::npos) << c.name << ": " << body;
            EXPECT_NE(response.find("\r\nAccess-Control-Allow-Origin: "), std::string::npos) << c.name;  // the page reads why
            continue;
        }
        std::vector<std::string> keys;
        for (const auto& item : body.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, c.keys) << c.name << ": " << body;
        for (const auto& item : body.items()) EXPECT_FALSE(item.value().is_null() && item.key() != "photo_file_name") << c.name;
    }
    // Errors carry no field whatever the scope.
    Sim_RemoveCard();
    nlohmann::json error = Body(Answer(Read("{}", kClinic)));
    EXPECT_EQ(error, (nlohmann::json{{"code", "no_card"}, {"message", error["message"]}, {"reader_status", "ready"}}));
}

TEST_F(BridgeRequests, ErrorsAreJsonWithAStableCodeAndTheReaderStatus) {
    Sim_RemoveCard();
    std::string response = Answer(Read("{}"));
    EXPECT_EQ(Status(response), 409);
    EXPECT_EQ(Body(response)["code"], "no_card");
    EXPECT_EQ(Body(response)["reader_status"], "ready");

    response = Answer(Read("{}", "https://evil.example"));
    EXPECT_EQ(Status(response), 403);
    EXPECT_EQ(Body(response)["reader_status"], "not_asked");
    EXPECT_EQ(response.find("Access-Control-Allow-Origin"), std::string::npos);
}

TEST_F(BridgeRequests, BadInputGetsItsStatus) {
    const std::string big(setup_.limits.bodyBytes + 1, ' ');
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"not HTTP", "hello\r\n\r\n", 400},
        {"bad version", "GET /v1/reader HTTP/9.9\r\nHost: 127.0.0.1:24010\r\n\r\n", 400},
        {"bad header line", "GET /v1/reader HTTP/1.1\r\nHost 127.0.0.1:24010\r\n\r\n", 400},
        {"body cut short", Read("{}").substr(0, Read("{}").size() - 1), 400},
        {"body not JSON", Read("{"), 400},
        {"body a list", Read("[]"), 400},
        {"unknown option", Read(R"({"photo_dir":"/etc"})"), 400},
        {"bad option value", Read(R"({"port":80})"), 400},
        {"photo type the bridge does not send", Read(R"({"photo":"bmp"})"), 400},
        {"unknown path", "GET /v2/reader HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nOrigin: https://counter.example\r\n\r\n", 404},
        {"wrong method", "DELETE /v1/reader HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nOrigin: https://counter.example\r\n\r\n", 405},
        {"body too large", Read(big), 413},
        {"header too large", "GET /v1/reader HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nX: " + std::string(setup_.limits.headerBytes, 'x') + "\r\n\r\n", 413},
    };
    for (const Case& c : cases) {
        std::string response = Answer(c.request);
        EXPECT_EQ(Status(response), c.status) << c.name << "\n" << response;
        EXPECT_NO_THROW(Body(response)) << c.name;
    }
}

// A chunked body's framing counts against the header's limit, its data against the body's: at
// exactly the limits a read passes, one byte over it is refused, however the bytes are framed.
TEST_F(BridgeRequests, FramingCountsAgainstTheLimits) {
    const std::size_t headerBytes = setup_.limits.headerBytes, bodyBytes = setup_.limits.bodyBytes;
    const std::string head =
        "POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nOrigin: https://counter.example\r\n"
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    auto hex = [](std::size_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    auto padded = [](std::size_t size) { return "{}" + std::string(size - 2, ' '); };  // JSON of any size
    // The framing that brings the header and it to `total` bytes, in a chunk extension or a trailer.
    auto extended = [&](std::size_t total) {
        std::size_t fixed = head.size() + std::string("2;x=\r\n\r\n0\r\n\r\n").size();
        return head + "2;x=" + std::string(total - fixed, 'a') + "\r\n{}\r\n0\r\n\r\n";
    };
    auto trailed = [&](std::size_t total) {
        std::size_t fixed = head.size() + std::string("2\r\n\r\n0\r\nX-Pad: \r\n\r\n").size();
        return head + "2\r\n{}\r\n0\r\nX-Pad: " + std::string(total - fixed, 'a') + "\r\n\r\n";
    };
    auto chunks = [&](std::size_t size, std::size_t each) {
        std::string body = padded(size), bytes = head;
        for (std::size_t at = 0; at < size; at += each) bytes += hex(std::min(each, size - at)) + "\r\n" + body.substr(at, each) + "\r\n";
        return bytes + "0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"a body of exactly the limit, one chunk", chunks(bodyBytes, bodyBytes), 200},
        {"a body of exactly the limit, chunks of 1 KiB", chunks(bodyBytes, 1024), 200},
        {"a body one byte over, one chunk", chunks(bodyBytes + 1, bodyBytes + 1), 413},
        {"a body one byte over, chunks of 1 KiB", chunks(bodyBytes + 1, 1024), 413},
        {"header and extension of exactly the header's limit", extended(headerBytes), 200},
        {"header and extension one byte over", extended(headerBytes + 1), 413},
        {"header and trailer of exactly the header's limit", trailed(headerBytes), 200},
        {"header and trailer one byte over", trailed(headerBytes + 1), 413},
        {"a small body in chunks of one byte, their framing over the limit", chunks(headerBytes / 4, 1), 413},
        {"a body promised over the limit from a sender without the token",
         "POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n",
         403},
        {"the same from a sender let through",
         "POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nOrigin: https://counter.example\r\nContent-Type: application/json\r\n"
         "Content-Length: 1073741824\r\n\r\n",
         413},
    };
    for (const Case& c : cases) {
        std::string response = Answer(c.request);
        EXPECT_EQ(Status(response), c.status) << c.name << "\n" << response.substr(0, 400);
        EXPECT_NO_THROW(Body(response)) << c.name;
        std::filesystem::current_path(cwd_);
    }
}

}  // namespace
