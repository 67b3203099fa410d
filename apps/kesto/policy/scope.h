// What a sender may receive of a read: its scope, the check of what it asks for against it, and
// the read's answer cut down to it. Platform-free and free of any transport, so that the bridge
// and the native messaging host release the same keys to the same origin.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kesto_cli {

struct Scope {
    bool everyField = true;           // every key of the read's answer
    std::vector<std::string> fields;  // the keys it may receive when not everyField
    bool photo = true;
    bool fingerprint = false;
    bool events = true;               // may hold the event stream
};

// A local program that sends the token: everything, the fingerprint too.
Scope TokenScope();
// An origin of allow_origins: every field and the photo, never the fingerprint.
Scope ListedOriginScope();

// {"fields": [...], "photo": bool, "fingerprint": bool, "events": bool}, each optional (fields
// none, photo, fingerprint and events false when left out); a Failure (usage) naming where,
// the origin and the key of anything else.
Scope ParseScope(const nlohmann::json& value, const std::string& where, const std::string& origin);

// Whether key may be named in a scope's or a request's "fields": a key of the read's answer
// (kesto read --json) or a derived one, "id_number_masked" and "age".
bool IsFieldKey(const std::string& key);

// What one request asks for beyond the defaults: the fingerprint, the photo ("photo": "jpg"
// named), the fields (empty: not named).
struct Ask {
    bool fingerprint = false;
    bool photo = false;
    std::vector<std::string> fields;
};

// The first thing asked that the scope does not grant, as a refusal's message naming the scope;
// nullopt when all is granted.
std::optional<std::string> BeyondScope(const Scope& scope, const std::string& who, const Ask& ask, bool events = false);

// The read's answer (the bridge's: "photo_jpeg_base64", "fingerprint_base64") as the sender
// may receive it: "port" and "card_type" always; the scope's fields, or those asked for within
// them, with the derived ones made from the card (age on the day given); the photo and the
// fingerprint when granted. A key not granted is absent, never null.
nlohmann::ordered_json ReleasedCard(const nlohmann::ordered_json& card, const Scope& scope, const Ask& ask,
                                    const std::tm& today);

// "110101********1234": the first 6 and the last 4 characters kept, the ones between as '*'.
std::string MaskedIdNumber(const std::string& number);

// Whole years from a date of birth of 8 digits (any separators, "1990-01-02", "19900102",
// "1990年01月02日") to today; nullopt when the text holds no such date.
std::optional<int> AgeOn(const std::string& born, const std::tm& today);

}  // namespace kesto_cli
