/*
 * Decides what part of a card read a sender gets. A Scope comes from the fixed grants or from
 * ParseScope; BeyondScope compares a request with it and words the refusal, and ReleasedCard
 * builds the answer by copying listed keys and adding the derived ones. The key tables at the top
 * serve both sides: IsFieldKey admits names by them when a scope is parsed, and ReleasedCard
 * copies by them, so a new card key has to be entered there to be released.
 */
#include "policy/scope.h"

#include <algorithm>
#include <cstring>

#include "output/exit_status.h"

namespace kesto_cli {

namespace {

// The keys of kesto read --json's cards of every type, the photo's and fingerprint's aside.
const char* const kCardKeys[] = {
    "port", "card_type", "name", "sex", "nation", "born", "address", "id_number", "authority",
    "user_life_begin", "user_life_end", "english_name", "chinese_name", "card_number", "nationality_code",
    "nationality", "nationality_english", "card_version", "authority_code", "travel_permit_number",
    "issue_count", "raw_text_base64", "warnings",
};
// Computed in ReleasedCard rather than copied, so a card's own entry under one of these names is
// not passed on.
const char* const kDerivedKeys[] = {"id_number_masked", "age"};
// The keys a scope's photo and fingerprint release.
const char* const kPhotoKeys[] = {"photo_jpeg_base64", "photo_problem"};
const char* const kFingerprintKeys[] = {"fingerprint_base64"};

// Takes the table by reference so that its length N is deduced; the comparison is by content, as
// key is a std::string.
template <std::size_t N>
bool Among(const char* const (&keys)[N], const std::string& key) {
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

bool Has(const std::vector<std::string>& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

Failure ScopeError(const std::string& where, const std::string& origin, const std::string& key, const std::string& why) {
    return Failure(ExitStatus::Usage, where + ": origin \"" + origin + "\": \"" + key + "\" " + why);
}

}  // namespace

// The defaults of Scope already grant every field, the photo and the events, so only the
// fingerprint is added.
Scope TokenScope() {
    Scope s;
    s.fingerprint = true;
    return s;
}

Scope ListedOriginScope() { return Scope{}; }

Scope ParseScope(const nlohmann::json& value, const std::string& where, const std::string& origin) {
    if (!value.is_object()) throw ScopeError(where, origin, "scope", "must be an object of fields, photo, fingerprint, events");
    Scope s;
    // A default Scope grants every field and the photo, so both are withdrawn before the settings
    // are read: a scope of {} grants neither.
    s.everyField = false;
    s.photo = false;
    for (const auto& item : value.items()) {
        const std::string& key = item.key();
        const nlohmann::json& v = item.value();
        if (key == "fields") {
            if (!v.is_array()) throw ScopeError(where, origin, key, "must be a list of the read's keys");
            for (const auto& field : v) {
                if (!field.is_string()) throw ScopeError(where, origin, key, "must be a list of the read's keys");
                std::string name = field.get<std::string>();
                // A misspelt field stops the parse with its name in the message, instead of
                // silently never being released.
                if (!IsFieldKey(name)) throw ScopeError(where, origin, name, "is not a key of the read's answer");
                // A field listed twice is kept once and is no error.
                if (!Has(s.fields, name)) s.fields.push_back(name);
            }
        } else if (key == "photo" || key == "fingerprint" || key == "events") {
            if (!v.is_boolean()) throw ScopeError(where, origin, key, "must be true or false");
            (key == "photo" ? s.photo : key == "fingerprint" ? s.fingerprint : s.events) = v.get<bool>();
        } else {
            throw ScopeError(where, origin, key, "is not a setting of a scope (fields, photo, fingerprint, events)");
        }
    }
    // Events start out as true in Scope, so leaving the key out has to switch them off.
    if (!value.contains("events")) s.events = false;
    return s;
}

bool IsFieldKey(const std::string& key) { return Among(kCardKeys, key) || Among(kDerivedKeys, key); }

// Checks the stream, the fingerprint, the photo and then the fields, and reports only the first
// refusal. "port" and "card_type" pass under every scope because ReleasedCard always gives them.
std::optional<std::string> BeyondScope(const Scope& scope, const std::string& who, const Ask& ask, bool events) {
    std::string of = "the scope of " + (who.empty() ? std::string("this sender") : who);
    if (events && !scope.events) return of + " does not grant the event stream";
    if (ask.fingerprint && !scope.fingerprint) return of + " does not grant the fingerprint";
    if (ask.photo && !scope.photo) return of + " does not grant the photo";
    if (!scope.everyField)
        for (const std::string& field : ask.fields)
            if (field != "port" && field != "card_type" && !Has(scope.fields, field))
                return of + " does not grant \"" + field + "\"";
    return std::nullopt;
}

std::string MaskedIdNumber(const std::string& number) {
    // With 10 characters or fewer, the first six and last four would show the whole number, so all
    // of it is starred. An 18-character number gets 18 - 10 = 8 stars.
    if (number.size() <= 10) return std::string(number.size(), '*');
    return number.substr(0, 6) + std::string(number.size() - 10, '*') + number.substr(number.size() - 4);
}

std::optional<int> AgeOn(const std::string& born, const std::tm& today) {
    std::string digits;
    // Keeps the digits alone, so separators of any kind drop out: "1990-01-02" becomes "19900102".
    for (char c : born)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() != 8) return std::nullopt;
    int year = std::stoi(digits.substr(0, 4)), month = std::stoi(digits.substr(4, 2)), day = std::stoi(digits.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    int nowYear = today.tm_year + 1900, nowMonth = today.tm_mon + 1;
    // One year less while this year's birthday is still to come: born 1990-01-02, on 2024-01-01,
    // gives 2024 - 1990 - 1 = 33, and a day later 34.
    int age = nowYear - year - ((nowMonth < month || (nowMonth == month && today.tm_mday < day)) ? 1 : 0);
    // A birth date after today gives no age rather than a negative one.
    if (age < 0) return std::nullopt;
    return age;
}

nlohmann::ordered_json ReleasedCard(const nlohmann::ordered_json& card, const Scope& scope, const Ask& ask,
                                    const std::tm& today) {
    // The fields to give: those asked for, else the scope's; every one for an unscoped sender.
    const bool everyField = scope.everyField && ask.fields.empty();
    // Fields asked for take the place of the scope's list here; comparing the two is the work of
    // BeyondScope, which has to come before this call.
    const std::vector<std::string>& wanted = ask.fields.empty() ? scope.fields : ask.fields;
    auto wants = [&](const std::string& key) { return everyField || Has(wanted, key); };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& item : card.items()) {
        const std::string& key = item.key();
        // Works as an allow list: a key found in none of the tables is left out. The two file
        // names go only to a sender with every field that named none.
        bool give = key == "port" || key == "card_type" || (Among(kCardKeys, key) && wants(key)) ||
                    (Among(kPhotoKeys, key) && scope.photo) || (Among(kFingerprintKeys, key) && scope.fingerprint) ||
                    (everyField && (key == "photo_file_name" || key == "fingerprint_file_name"));
        if (give) out[key] = item.value();
    }
    // The derived keys, from the fields of the card (absent when it has none to derive them from).
    const auto text = [&](const char* key) -> std::string {
        // A key that is absent or not a string reads as empty text, which the derived keys below
        // treat as nothing to work from.
        auto it = card.find(key);
        return it != card.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A sender receiving every field gets id_number and born themselves, so the derived keys are
    // made only when a list names them.
    if (!everyField && Has(wanted, "id_number_masked") && !text("id_number").empty())
        out["id_number_masked"] = MaskedIdNumber(text("id_number"));
    if (!everyField && Has(wanted, "age")) {
        std::optional<int> age = AgeOn(text("born"), today);
        // Falls back on the birth date inside an 18-character number, the eight characters from
        // index 6: "110101199001021234" gives "19900102".
        if (!age && text("id_number").size() == 18) age = AgeOn(text("id_number").substr(6, 8), today);
        if (age) out["age"] = *age;
    }
    return out;
}

}  // namespace kesto_cli
