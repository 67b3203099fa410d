/*
 * Turns requests for a card, for events or for the reader's state into JSON answers limited to
 * what the sender may receive. RecipientOf fixes the sender's scope, ParseReadRequest or
 * ParseEventRequest fills the read options and the sender's ask, and ReadReply or EventFor sends
 * the card through ReleaseCard with both. The Recipient carries that state, so the one that was
 * parsed must be the one used for the answer. Full cards exist only between the read and the
 * release; the copies made here are wiped once the released form has been built.
 */
#include "web/card_answers.h"

#include <algorithm>
#include <cctype>

#include "web/private_files.h"
#include "library/photo_base64.h"
#include "library/reader_session.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "output/record_json.h"
#include "policy/release.h"
#include "reading/card_read.h"
#include "reading/read_options.h"

namespace kesto_cli {

namespace {

constexpr int kPhotoJpeg = 1;
constexpr int kPhotoNone = 4;
constexpr int kPhotoDirectoryMode = 2;

// The reader status is "not_asked" because requests are refused while being parsed, before the
// reader is touched.
Reply BadRequest(const std::string& message) { return {400, ErrorBody("bad_request", message, "not_asked")}; }

// The named choice's number, or -1.
int Choice(const nlohmann::json& value, const OptionNames& names) {
    // Anything but a string gets the same -1 as an unknown word, so ParseReadRequest needs one
    // test for both.
    if (!value.is_string()) return -1;
    for (const auto& n : names)
        if (n.first == value.get<std::string>()) return n.second;
    return -1;
}

Reply FailureReply(const Failure& failure) {
    // A missing card or a failed read still reports the reader as "ready", since the reader itself
    // answered. Statuses without a case of their own come out as 500 file_error.
    switch (failure.status()) {
        case ExitStatus::NoReader: return {503, ErrorBody("no_reader", failure.what(), "absent")};
        case ExitStatus::Reader: return {503, ErrorBody("reader_error", failure.what(), "fault")};
        case ExitStatus::NoCard: return {409, ErrorBody("no_card", failure.what(), "ready")};
        case ExitStatus::ReadFailed: return {502, ErrorBody("read_failed", failure.what(), "ready")};
        default: return {500, ErrorBody("file_error", failure.what(), "ready")};
    }
}

// Moves the file named by key into key_base64 text (null when it cannot be read); the name
// itself becomes null, for the file is deleted with the answer.
void EmbedFile(nlohmann::ordered_json& card, const std::string& fileKey, const std::string& textKey) {
    // A card without the file key gains no text key either; a key present but null gives null for
    // both.
    if (!card.contains(fileKey)) return;
    std::string text;
    // EncodeFileBase64 returns 0 on success; the file must still exist, so this has to run before
    // the folder is emptied.
    if (card[fileKey].is_string() && EncodeFileBase64(card[fileKey].get<std::string>(), text) == 0)
        card[textKey] = std::move(text);
    else
        card[textKey] = nullptr;
    card[fileKey] = nullptr;
}

// What a debug log says of a card: its type, port, keys, the photo's and the fingerprint's
// sizes and whether the photo had a problem; never a value of the holder's, whatever --debug says.
std::string CardShape(const nlohmann::ordered_json& card) {
    std::string keys;
    for (const auto& item : card.items())
        if (!item.value().is_null() && item.key() != "port" && item.key() != "card_type")
            keys += (keys.empty() ? "" : ",") + item.key();
    auto size = [&](const char* key) {
        auto it = card.find(key);
        // The length is that of the Base64 text, about a third more than the file: 3000 bytes show
        // as 4000.
        return it != card.end() && it->is_string() ? std::to_string(it->get_ref<const std::string&>().size()) + " bytes of Base64"
                                                   : std::string("none");
    };
    return "card read: " + card.value("card_type", std::string("?")) + " on port " + std::to_string(card.value("port", 0)) +
           "; keys " + keys + "; photo " + size("photo_jpeg_base64") + "; fingerprint " + size("fingerprint_base64") +
           (card.contains("photo_problem") ? "; a photo problem" : "");
}

// A query's name or value as a form encodes it: + for a space, %XX for a byte; false when an
// escape is cut short or not hex.
bool FormUnescaped(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            // Both digits must lie within the text: in "a%20b" the escape at 1 takes "20" and the
            // loop goes on at 'b', while "a%2" is refused.
            out += text[i];
        } else if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // "%2C" is 0x2C, a comma. Unescaping comes before ParseEventRequest splits the field
            // list, so "name%2Cage" means the same as "name,age".
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

Recipient RecipientOf(const BridgePolicy* policy, const std::string& allowOrigin) {
    Recipient r;
    if (allowOrigin.empty()) {
        r.who = "token";
        r.scope = TokenScope();
        return r;
    }
    r.who = allowOrigin;
    const Scope* scope = policy != nullptr ? policy->ScopeOf(allowOrigin) : nullptr;
    // The scope is copied into the Recipient, which therefore keeps no pointer into the policy.
    // Without a policy, or with an origin it does not name, the listed-origin scope applies.
    r.scope = scope != nullptr ? *scope : ListedOriginScope();
    return r;
}

nlohmann::ordered_json ErrorBody(const std::string& code, const std::string& message, const std::string& readerStatus) {
    return {{"code", code}, {"message", message}, {"reader_status", readerStatus}};
}

ReadOptions BridgeReadOptions(const std::string& photoFolder) {
    ReadOptions o;
    o.photoType = kPhotoJpeg;
    o.photoPathMode = kPhotoDirectoryMode;
    o.photoDirectory = photoFolder;
    o.json = true;
    o.embedPhoto = true;
    return o;
}

void MakeBridgeCard(nlohmann::ordered_json& card) {
    // Taken out first and put back last under its new name, so the photo ends up after the other
    // keys. Without a photo the value is null, and the bridge's card still has the key.
    nlohmann::ordered_json photo = card.contains("photo_base64") ? std::move(card["photo_base64"]) : nlohmann::ordered_json();
    card.erase("photo_base64");
    card["photo_file_name"] = nullptr;
    EmbedFile(card, "fingerprint_file_name", "fingerprint_base64");
    card["photo_jpeg_base64"] = std::move(photo);
}

bool ParseReadRequest(const std::string& body, const std::string& photoFolder, ReadOptions& o, Recipient& recipient,
                      Reply& refusal, bool events) {
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        refusal = BadRequest("the body must be a JSON object of read options ({} for the defaults)");
        return false;
    }
    // Options and ask both start afresh, so nothing the caller left in them survives. They are
    // filled as the keys are read and are fit for use only when the function returns true.
    o = BridgeReadOptions(photoFolder);
    Ask& ask = recipient.ask;
    ask = Ask{};
    struct Named {
        const char* key;
        const OptionNames& names;
        int& value;
    };
    // Each row ties a request key to its table of words and, by reference, to the option it sets,
    // so a choice written below lands directly in o.
    Named choices[] = {{"sex", kSexTypeNames, o.sexType},       {"nation", kNationTypeNames, o.nationType},
                       {"born", kDateStyleNames, o.bornType},   {"valid_from", kDateStyleNames, o.userLifeBType},
                       {"valid_to", kDateStyleNames, o.userLifeEType}};
    for (const auto& item : request.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        bool known = false, good = false;
        for (Named& c : choices) {
            if (key != c.key) continue;
            known = true;
            // The number is stored before it is judged; a bad word leaves -1 in the option, and
            // the request is refused below.
            c.value = Choice(value, c.names);
            good = c.value >= 0;
        }
        if (key == "port") {
            known = true;
            // Checked as a long long before it is narrowed: 4294968297 would otherwise wrap to
            // 1001 in a 32-bit int and pass for a real port.
            good = value.is_number_integer() && IsReaderPort(value.get<long long>());
            if (good) o.port = value.get<int>();
        } else if (key == "long_term" || key == "fingerprint") {
            known = true;
            good = value.is_boolean();
            if (good && key == "long_term") o.longTermType = value.get<bool>() ? 1 : 0;
            // Recorded twice on purpose: the option makes the read fetch the fingerprint, the ask
            // is what the scope check and the release go by.
            if (good && key == "fingerprint") o.fingerprint = ask.fingerprint = value.get<bool>();
        } else if (key == "photo") {
            known = true;
            // Comparing the JSON value itself makes numbers, booleans and null simply unequal,
            // with no type check needed.
            good = value == "jpg" || value == "none";
            ask.photo = value == "jpg";
            if (value == "none") {
                o.photoType = kPhotoNone;
                o.embedPhoto = false;
            }
        } else if (key == "fields") {
            known = true;
            // An empty list is refused; a request that leaves "fields" out leaves ask.fields
            // empty.
            good = value.is_array() && !value.empty();
            for (const auto& field : value) {
                // Once false, good stays false, so one unknown key refuses the whole list however
                // many valid ones follow.
                good = good && field.is_string() && IsFieldKey(field.get<std::string>());
                if (good) ask.fields.push_back(field.get<std::string>());
            }
        }
        if (!known || !good) {
            refusal = BadRequest(known ? "bad value for \"" + key + "\"" : "unknown option \"" + key + "\"");
            return false;
        }
    }
    // The request's options never widen the scope: what it does not grant is refused, not dropped.
    if (auto beyond = BeyondScope(recipient.scope, recipient.who, ask, events)) {
        refusal = {403, ErrorBody("outside_scope", *beyond, "not_asked")};
        return false;
    }
    // A read's photo that the scope does not grant is not made at all; the event stream's reads
    // are shared by clients of every scope, each given only its own.
    if (!events && !recipient.scope.photo) {
        o.photoType = kPhotoNone;
        o.embedPhoto = false;
    }
    return true;
}

bool ParseEventRequest(const std::string& target, const std::string& photoFolder, ReadOptions& options,
                       std::string& key, Recipient& recipient, Reply& refusal) {
    std::size_t mark = target.find('?');
    // The query is rebuilt as the JSON object a read's body would hold, then judged by
    // ParseReadRequest, so both kinds of request obey the same rules. No '?' or nothing after it
    // means the defaults.
    std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
    nlohmann::json given = nlohmann::json::object();
    // The <= lets a trailing '&' be seen: "port=1001&" leaves start at 10, equal to the size, and
    // the empty pair found there is refused.
    for (std::size_t start = 0; !query.empty() && start <= query.size();) {
        std::size_t end = std::min(query.find('&', start), query.size());
        std::string pair = query.substr(start, end - start);
        start = end + 1;
        // The first '=' divides name from value; later ones belong to the value.
        std::size_t equals = pair.find('=');
        std::string name, text;
        if (pair.empty() || equals == std::string::npos || !FormUnescaped(pair.substr(0, equals), name) ||
            !FormUnescaped(pair.substr(equals + 1), text)) {
            refusal = BadRequest("the query must be name=value pairs of read options, joined by &");
            return false;
        }
        // Compared after unescaping, so two spellings of one name count as a repeat. Without this
        // the later value would silently replace the earlier.
        if (given.contains(name)) {
            refusal = BadRequest("\"" + name + "\" is given twice");
            return false;
        }
        // The query's text in the type a read's body gives each option.
        bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
        // Text that does not fit its option's type falls through to the last branch and stays a
        // string, which ParseReadRequest refuses: "port=abc" or "long_term=1" ends as a bad value.
        if (name == "port" && digits)
            given[name] = std::stoi(text);
        else if ((name == "long_term" || name == "fingerprint") && (text == "true" || text == "false"))
            given[name] = text == "true";
        else if (name == "fields") {
            given[name] = nlohmann::json::array();
            // Here too <= keeps the last piece: "name," gives "name" and an empty key, not "name"
            // alone.
            for (std::size_t at = 0; at <= text.size();) {
                std::size_t comma = std::min(text.find(',', at), text.size());
                given[name].push_back(text.substr(at, comma - at));
                at = comma + 1;
            }
        }
        else
            given[name] = text;
    }
    // Two queries with the same pairs in another order share a key. The order inside "fields"
    // still counts, and a default that is spelt out makes a different key from one left out.
    key = JsonText(given);  // its names sorted
    return ParseReadRequest(key, photoFolder, options, recipient, refusal, true);
}

nlohmann::ordered_json ReadBridgeCard(const ReadOptions& options, int selectedPort, const std::string& photoFolder,
                                      std::ostream* debugLog) {
    // Declared before the read, so its destructor empties the folder when ReadCard throws as well
    // as after a normal return. By then MakeBridgeCard has embedded the fingerprint file.
    struct Emptied {
        const std::string& folder;
        ~Emptied() { EmptyFolder(folder); }
    } emptied{photoFolder};
    CardRead read = ReadCard(options, selectedPort);
    nlohmann::ordered_json card = CardJson(read.view);
    MakeBridgeCard(card);
    // A problem does not cancel the read: the record is still returned, with the reason beside it.
    if (!read.problem.empty()) card["photo_problem"] = read.problem;
    if (debugLog != nullptr) *debugLog << CardShape(card) << std::endl;
    return card;
}

Reply ReadReply(const ReadOptions& options, const std::string& photoFolder, std::ostream* debugLog,
                const Recipient& recipient) {
    try {
        nlohmann::ordered_json card = ReadBridgeCard(options, 0, photoFolder, debugLog);
        // Only the released copy enters the reply; the full card, with whatever the scope
        // withholds, is wiped before returning.
        Reply reply{200, ReleaseCard(card, recipient.scope, recipient.ask, recipient.who, "read", recipient.program)};
        WipeJson(card);
        return reply;
    } catch (const Failure& failure) {
        return FailureReply(failure);
    }
}

nlohmann::ordered_json EventFor(const nlohmann::ordered_json& event, const Recipient& recipient) {
    auto card = event.find("card");
    // Events with no card, such as "removed" or "reader-lost", pass unchanged and never reach
    // ReleaseCard.
    if (card == event.end() || !card->is_object()) return event;
    nlohmann::ordered_json released = event;
    // The copy's full card is wiped before it is replaced, since assignment alone would free its
    // memory with the holder's data still in it. The caller's event keeps its card, so it can be
    // released again to another recipient with a different scope.
    WipeJson(released["card"]);
    released["card"] = ReleaseCard(*card, recipient.scope, recipient.ask, recipient.who, "event", recipient.program);
    return released;
}

std::string EventTextFor(const nlohmann::ordered_json& event, const Recipient& recipient) {
    nlohmann::ordered_json released = EventFor(event, recipient);
    std::string text = JsonText(released);
    // Wiped once it has been turned into text; the returned string still holds the released fields
    // and belongs to the caller.
    WipeJson(released);
    return text;
}

Reply ReaderReply() {
    try {
        // Port 0 asks for the reader to be found. The session lasts until the reply is built, and
        // a Failure while finding, opening or asking the reader becomes an error reply.
        ReaderSession reader(ResolvePort(0));
        std::string samId = reader.SamId();
        return {200, {{"port", reader.port()}, {"sam_id", samId}, {"simulator", ReaderIsSimulator()}}};
    } catch (const Failure& failure) {
        return FailureReply(failure);
    }
}

}  // namespace kesto_cli
