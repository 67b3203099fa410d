// The policy room: bridge.json's scopes and the machine's layers, and a read's answer cut down
// to a scope, before any transport.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "output/exit_status.h"
#include "policy/bridge_policy.h"
#include "policy/machine_policy.h"
#include "policy/policy_in_force.h"
#include "policy/scope.h"
#include "support/test_paths.h"

namespace {

using kesto_cli::PolicyLayer;
using Json = nlohmann::ordered_json;

// Spliced as text into larger policy files below and also parsed alone by ParseScope, so it must
// stay one complete JSON object. Two of its fields, id_number_masked and age, are not keys of a
// card: they are worked out from it at release.
const char kClinic[] = R"({"fields": ["name", "id_number_masked", "age"], "photo": false, "fingerprint": false, "events": true})";

// A card as the bridge's read gives it.
Json BridgeCard() {
    // The tests rest on these values: born is 19830712, and the same eight digits stand inside
    // id_number after its first six, which lets an age be found from either. Both the fingerprint
    // and the photo carry data, so a release that wrongly keeps one of them shows up as an extra
    // key.
    return Json::parse(R"({"port":1001,"card_type":"resident","name":"林晓梅","sex":"2","nation":"01","born":"19830712",
        "address":"浙江省杭州市","id_number":"330106198307120426","authority":"杭州市公安局西湖分局",
        "user_life_begin":"20100315","user_life_end":"20300315","photo_file_name":null,
        "fingerprint_file_name":null,"fingerprint_base64":"RlA=","photo_jpeg_base64":"/9j/"})");
}

// std::tm counts years from 1900 and months from 0, so Day(2027, 7, 11) stores 127, 6 and 11. The
// weekday and the day of the year stay zero, since mktime is not called.
std::tm Day(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
}

// Json here is ordered_json, which keeps keys in the order they were inserted, so comparing this
// list checks the order of a released card's keys as well as their presence.
std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Every fault of a file stops the bridge with a message naming the file, the origin and the key.
TEST(PolicyFile, EachFaultNamesTheFileTheOriginAndTheKey) {
    // Text to parse, and the pieces its message must hold. The pieces are searched for separately,
    // so the wording between them may change without breaking a case.
    struct Case {
        const char* text;
        std::vector<std::string> named;  // each in the message
    };
    const Case cases[] = {
        {R"({"origins": {"https://a.example": {"fields": ["name", "salary"]}}})", {"https://a.example", "salary"}},
        {R"({"origins": {"https://a.example": {"fields": "name"}}})", {"https://a.example", "fields"}},
        {R"({"origins": {"https://a.example": {"photo": "yes"}}})", {"https://a.example", "photo"}},
        {R"({"origins": {"https://a.example": {"fingerprint": 1}}})", {"https://a.example", "fingerprint"}},
        {R"({"origins": {"https://a.example": {"events": null}}})", {"https://a.example", "events"}},
        {R"({"origins": {"https://a.example": {"feilds": ["name"]}}})", {"https://a.example", "feilds"}},
        {R"({"origins": {"https://a.example": ["name"]}})", {"https://a.example", "scope"}},
        {R"({"allow_origins": ["https://a.example"], "origins": {"https://a.example": {}}})", {"https://a.example", "given twice"}},
        {R"({"allow_origins": ["https://a.example", "https://A.example:443"]})", {"https://A.example:443", "given twice"}},
        {R"({"origins": {"*": {}}})", {"\"*\"", "not an origin"}},
        {R"({"origins": []})", {"origins"}},
        {R"({"allow_origins": "https://a.example"})", {"allow_origins"}},
        {R"({"port": 24011})", {"port", "machine"}},
        {R"({"locked": true})", {"locked", "machine"}},
        {R"({"allow_origin": []})", {"allow_origin"}},
        {R"([])", {"not a JSON object"}},
    };
    // The checks inside are EXPECTs, so one failing case does not keep the later ones from
    // running.
    for (const Case& c : cases) {
        try {
            kesto_cli::ParsePolicyText(c.text, "/home/u/.config/kesto/bridge.json", false);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const kesto_cli::Failure& failure) {
            // rfind with a start of 0 can match only at the very beginning, so the path check
            // below demands that the message open with the file's name, not merely contain it.
            std::string message = failure.what();
            EXPECT_EQ(failure.status(), kesto_cli::ExitStatus::Usage);
            EXPECT_EQ(message.rfind("/home/u/.config/kesto/bridge.json: ", 0), 0u) << message;
            for (const std::string& word : c.named) EXPECT_NE(message.find(word), std::string::npos) << message;
        }
    }
    // The machine's file may set the port and the lock, within their ranges.
    PolicyLayer machine = kesto_cli::ParsePolicyText(R"({"port": 24011, "locked": true})", "/etc/kesto/bridge.json", true);
    // The same two keys that were refused above pass here because the last argument marks the file
    // as the machine's.
    EXPECT_EQ(machine.port, 24011);
    EXPECT_TRUE(machine.locked);
    // Being the machine's file does not loosen the checks on values: port 0 is out of range, and
    // the number 1 is no substitute for true.
    EXPECT_THROW(kesto_cli::ParsePolicyText(R"({"port": 0})", "m", true), kesto_cli::Failure);
    EXPECT_THROW(kesto_cli::ParsePolicyText(R"({"locked": 1})", "m", true), kesto_cli::Failure);
}

TEST(PolicyFile, BothFormsReadIntoScopes) {
    PolicyLayer layer = kesto_cli::ParsePolicyText(
        std::string(R"({"allow_origins": ["https://Hotel.example"], "origins": {"https://clinic.example": )") + kClinic +
            R"(, "https://desk.example:8443": {"fields": ["name"]}}})",
        "f", false);
    // The entries of allow_origins come first, then those of origins in the file's order; the
    // indexes below depend on that.
    ASSERT_EQ(layer.origins.size(), 3u);
    // The host was written as Hotel.example. It is stored in lower case, so a lookup by the
    // normalized origin finds it.
    EXPECT_EQ(layer.origins[0].first, "https://hotel.example");
    EXPECT_TRUE(layer.origins[0].second.everyField);
    EXPECT_TRUE(layer.origins[0].second.photo);
    EXPECT_FALSE(layer.origins[0].second.fingerprint);  // allow_origins no longer get it
    EXPECT_EQ(layer.origins[1].first, "https://clinic.example");
    EXPECT_EQ(layer.origins[1].second.fields, (std::vector<std::string>{"name", "id_number_masked", "age"}));
    EXPECT_TRUE(layer.origins[1].second.events);
    // What a scope leaves out it does not grant.
    const kesto_cli::Scope& desk = layer.origins[2].second;
    EXPECT_FALSE(desk.everyField || desk.photo || desk.fingerprint || desk.events);
}

// The machine's layer comes first: the user's may add origins unless it is locked, never widen
// the machine's scope of an origin, never move its port.
TEST(PolicyLayers, TheMachinesLayerWinsAndItsLockShutsOutTheUsers) {
    // The two braces added after kClinic close the origins object and the file's own object.
    PolicyLayer machine = kesto_cli::ParsePolicyText(
        std::string(R"({"port": 24111, "origins": {"https://clinic.example": )") + kClinic + "}}", "/etc/kesto/bridge.json", true);
    // The user lists the clinic in allow_origins, which alone would grant it every field. The
    // machine's narrower scope for the same origin has to win over that.
    PolicyLayer user = kesto_cli::ParsePolicyText(R"({"allow_origins": ["https://clinic.example", "https://own.example"]})",
                                                  "~/.config/kesto/bridge.json", false);
    // Layers are given strongest first. The clinic appears in both but is listed once, with the
    // machine's scope, while own.example is new and is added after it.
    kesto_cli::BridgePolicy open = kesto_cli::CombinePolicy({machine, user});
    EXPECT_EQ(open.Origins(), (std::vector<std::string>{"https://clinic.example", "https://own.example"}));
    EXPECT_FALSE(open.ScopeOf("https://clinic.example")->everyField);
    EXPECT_EQ(open.port, 24111);
    EXPECT_EQ(open.portSource, "/etc/kesto/bridge.json");
    // An origin in no layer has no scope at all, which is a null pointer and not an empty scope,
    // so callers must test the result before using it.
    EXPECT_EQ(open.ScopeOf("https://evil.example"), nullptr);

    // Only the lock changes between the two combinations, so the loss of own.example below can be
    // laid to the lock alone.
    machine.locked = true;
    kesto_cli::BridgePolicy locked = kesto_cli::CombinePolicy({machine, user});
    EXPECT_EQ(locked.Origins(), std::vector<std::string>{"https://clinic.example"});
    EXPECT_EQ(locked.lockedBy, "/etc/kesto/bridge.json");
    EXPECT_EQ(locked.ignored, std::vector<std::string>{"~/.config/kesto/bridge.json"});
    std::string summary = kesto_cli::PolicySummary(locked);
    EXPECT_NE(summary.find("locked by the machine's policy /etc/kesto/bridge.json"), std::string::npos) << summary;
    EXPECT_NE(summary.find("port 24111 from /etc/kesto/bridge.json"), std::string::npos) << summary;
    EXPECT_NE(summary.find("ignored for the lock: ~/.config/kesto/bridge.json"), std::string::npos) << summary;
    // Group Policy's locked list without a port: the installer's port still counts, not its origins.
    PolicyLayer group = kesto_cli::ParsePolicyText(R"({"allow_origins": ["https://gpo.example"], "locked": true})", "HKLM\\P", true);
    // This layer is a machine's too, but it stands below the locked one. Its origin is dropped and
    // it is reported as ignored, yet its port 24123 is taken because the group layer sets none.
    PolicyLayer installer = kesto_cli::ParsePolicyText(R"({"allow_origins": ["https://a.example"], "port": 24123})", "HKLM\\I", true);
    kesto_cli::BridgePolicy windows = kesto_cli::CombinePolicy({group, installer, user});
    EXPECT_EQ(windows.Origins(), std::vector<std::string>{"https://gpo.example"});
    EXPECT_EQ(windows.port, 24123);
    EXPECT_EQ(windows.ignored, (std::vector<std::string>{"HKLM\\I", "~/.config/kesto/bridge.json"}));
    EXPECT_EQ(kesto_cli::PolicySummary(kesto_cli::CombinePolicy({user})),
              "policy from ~/.config/kesto/bridge.json; 2 allowed origin(s)");
}

#ifndef _WIN32
// What holds for every user only root may have written.
TEST(PolicyLayers, TheMachinesFileMustBeRootsAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of root's and of another user's";
    kesto_test::ScratchDirectory folder{"machine-policy"};
    // The folder's mode is judged along with the file's, so it has to start out acceptable;
    // otherwise the first reads could fail for the wrong reason.
    chmod(folder.path().c_str(), 0755);
    const std::string file = folder.File("bridge.json");
    EXPECT_TRUE(kesto_cli::ReadMachinePolicyFile(file).empty());  // none: no machine policy
    kesto_test::WriteFile(file, R"({"allow_origins": ["https://a.example"], "locked": true})");
    // The mode is set outright because that of a newly made file depends on the umask.
    chmod(file.c_str(), 0644);
    ASSERT_EQ(kesto_cli::ReadMachinePolicyFile(file).size(), 1u);
    EXPECT_TRUE(kesto_cli::ReadMachinePolicyFile(file)[0].locked);
    // From here each step spoils one thing and then restores it, so that each refusal has a single
    // cause: first the file's mode, then its owner, then the folder's mode. A new step must keep
    // to this, or a later EXPECT_THROW could pass because of an earlier fault.
    chmod(file.c_str(), 0666);
    EXPECT_THROW(kesto_cli::ReadMachinePolicyFile(file), kesto_cli::Failure);
    chmod(file.c_str(), 0644);
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    EXPECT_THROW(kesto_cli::ReadMachinePolicyFile(file), kesto_cli::Failure);
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    // The file itself is in order again, but whoever may write in the folder could put another
    // file in its place.
    chmod(folder.path().c_str(), 0777);
    EXPECT_THROW(kesto_cli::ReadMachinePolicyFile(file), kesto_cli::Failure);
    chmod(folder.path().c_str(), 0755);
    std::string why;
    // The link leads to a file that is acceptable by now, so the refusal comes from the link
    // itself and not from what it points at.
    ASSERT_TRUE(kesto_test::MakeSymbolicLink(file, folder.File("link.json"), &why)) << why;
    EXPECT_THROW(kesto_cli::ReadMachinePolicyFile(folder.File("link.json")), kesto_cli::Failure);
}

// Without HOME the user's file is the account's own, never one in a folder others write (/tmp).
TEST(PolicyLayers, TheUsersFileWithoutHomeIsTheAccountsOwn) {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
    // Variables that were not set are left out of this list, and so stay unset after the restore
    // instead of coming back as empty strings.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names)
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    for (const char* name : names) unsetenv(name);
    const std::string path = kesto_cli::UserPolicyPath();
    // Restored before the first assertion, because a failing ASSERT leaves the function at once
    // and later tests in this process would then run without HOME.
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(path, std::string(entry->pw_dir) + "/.config/kesto/bridge.json");
}
#endif

// The clinic's scope gives exactly its keys, derived ones made from the card; a key not
// granted is absent, not null.
TEST(ScopeRelease, EachScopeGetsExactlyItsKeys) {
    const Json card = BridgeCard();
    const std::tm day = Day(2027, 7, 11);  // the day before the holder's birthday
    kesto_cli::Scope clinic = kesto_cli::ParseScope(Json::parse(kClinic), "f", "https://clinic.example");
    Json released = kesto_cli::ReleasedCard(card, clinic, {}, day);
    // port and card_type are released although the clinic's fields do not name them; they identify
    // the read and not the holder. The keys derived from the card follow those copied from it.
    EXPECT_EQ(Keys(released), (std::vector<std::string>{"port", "card_type", "name", "id_number_masked", "age"}));
    EXPECT_EQ(released["id_number_masked"], "330106********0426");
    // 2027 - 1983 is 44, less one because 11 July comes before the birthday on 12 July. A day
    // later, in the next check, nothing is taken off.
    EXPECT_EQ(released["age"], 43);
    EXPECT_EQ(kesto_cli::ReleasedCard(card, clinic, {}, Day(2027, 7, 12))["age"], 44);

    // Asking for fewer narrows; the photo only with its grant.
    kesto_cli::Scope desk = kesto_cli::ParseScope(Json::parse(R"({"fields":["name","born"],"photo":true})"), "f", "d");
    // Only fields is filled in. The photo is not asked for by name, yet it comes because the scope
    // grants it, while born is granted but left out for not being among the fields asked.
    kesto_cli::Ask ask;
    ask.fields = {"name"};
    EXPECT_EQ(Keys(kesto_cli::ReleasedCard(card, desk, ask, day)),
              (std::vector<std::string>{"port", "card_type", "name", "photo_jpeg_base64"}));

    // An origin of allow_origins: the card as before, its fingerprint gone; the token: all of it.
    Json listed = kesto_cli::ReleasedCard(card, kesto_cli::ListedOriginScope(), {}, day);
    Json expected = card;
    // Only the data goes. The null fingerprint_file_name stays, so the listed origin's card
    // differs from the full one by exactly this key.
    expected.erase("fingerprint_base64");
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(kesto_cli::ReleasedCard(card, kesto_cli::TokenScope(), {}, day), card);
}

TEST(ScopeRelease, AskingBeyondTheScopeIsRefusedNamingIt) {
    kesto_cli::Scope clinic = kesto_cli::ParseScope(Json::parse(kClinic), "f", "https://clinic.example");
    struct Case {
        const char* name;
        kesto_cli::Ask ask;
        bool events;
        const char* refusal;  // nullptr: granted
    };
    // within asks for card_type, which the clinic's fields do not list; it must still be granted,
    // as it is released with any card here. address mixes a granted field with one that is not,
    // and the refusal must name the latter.
    kesto_cli::Ask photo, fingerprint, address, within;
    photo.photo = true;
    fingerprint.fingerprint = true;
    address.fields = {"name", "address"};
    within.fields = {"age", "card_type"};
    const Case cases[] = {
        {"the defaults", {}, false, nullptr},
        {"fields within", within, false, nullptr},
        {"the event stream", {}, true, nullptr},
        {"the photo", photo, false, "the scope of https://clinic.example does not grant the photo"},
        {"the fingerprint", fingerprint, false, "the scope of https://clinic.example does not grant the fingerprint"},
        {"a field", address, false, "the scope of https://clinic.example does not grant \"address\""},
    };
    for (const Case& c : cases) {
        // An empty result means granted; otherwise it holds the refusal's text. value_or below
        // turns an unexpected grant into a readable mismatch instead of reading an empty optional.
        auto refusal = kesto_cli::BeyondScope(clinic, "https://clinic.example", c.ask, c.events);
        if (c.refusal == nullptr)
            EXPECT_FALSE(refusal) << c.name << ": " << *refusal;
        else
            EXPECT_EQ(refusal.value_or("granted"), c.refusal) << c.name;
    }
    // Changed only after the loop, since its event stream case needs the grant that kClinic gives.
    clinic.events = false;
    EXPECT_EQ(kesto_cli::BeyondScope(clinic, "https://clinic.example", {}, true).value_or("granted"),
              "the scope of https://clinic.example does not grant the event stream");
    // A listed origin may have any field, address included, but not the fingerprint; the token's
    // scope grants that as well.
    EXPECT_FALSE(kesto_cli::BeyondScope(kesto_cli::ListedOriginScope(), "h", address));
    EXPECT_TRUE(kesto_cli::BeyondScope(kesto_cli::ListedOriginScope(), "h", fingerprint));
    EXPECT_FALSE(kesto_cli::BeyondScope(kesto_cli::TokenScope(), "token", fingerprint));
}

TEST(ScopeRelease, DerivedKeys) {
    // Six characters are kept in front and four at the end, so 18 characters leave eight masked.
    // At ten characters, as in the last case, those two parts would meet and show the whole
    // number, so all of it is masked.
    EXPECT_EQ(kesto_cli::MaskedIdNumber("330106198307120426"), "330106********0426");
    EXPECT_EQ(kesto_cli::MaskedIdNumber("81000019800101123X"), "810000********123X");
    EXPECT_EQ(kesto_cli::MaskedIdNumber("1234567890"), "**********");  // too short to keep any
    const std::tm day = Day(2027, 1, 3);
    // 44 years apart, less one because 3 January is before 12 July. The separators do not matter:
    // dashes, Chinese date signs or none give the same date.
    EXPECT_EQ(kesto_cli::AgeOn("1983-07-12", day), 43);
    EXPECT_EQ(kesto_cli::AgeOn("1983年07月12日", day), 43);
    // Born on the day itself counts as age 0, which is a valid answer and distinct from the
    // nullopt of a date that cannot be used.
    EXPECT_EQ(kesto_cli::AgeOn("20270103", day), 0);
    EXPECT_EQ(kesto_cli::AgeOn("20270104", day), std::nullopt);  // not born yet
    EXPECT_EQ(kesto_cli::AgeOn("1983-13-12", day), std::nullopt);
    EXPECT_EQ(kesto_cli::AgeOn("", day), std::nullopt);
    // A born field in a style with no digits still gives the age, from the ID number.
    Json card = BridgeCard();
    // The id_number is left as it was, and its 19830712 gives 43 on 3 January 2027, the same as
    // the born field would have.
    card["born"] = "-";
    kesto_cli::Ask age;
    age.fields = {"age"};
    EXPECT_EQ(kesto_cli::ReleasedCard(card, kesto_cli::TokenScope(), age, day)["age"], 43);
}

}  // namespace
