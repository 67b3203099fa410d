/*
 * Turns one release of card data into a JSON line for the system's log and the user's trail file.
 * RecordRelease finds the folder and the hash key, has AuditLine build the line, logs it, then
 * appends it to the file. One mutex is held throughout, because the key and the flag for the
 * single warning are shared by every call in the process.
 */
#include "audit/audit_trail.h"

#include <iostream>
#include <mutex>

#include "audit/hmac_sha256.h"
#include "audit/trail_store.h"
#include "output/json_line.h"
#include "output/record_json.h"
#include "output/utc_time.h"

namespace kesto_cli {

namespace {

// The keys that say what of the photo and the fingerprint went out, not which fields.
bool PhotoKey(const std::string& key) {
    return key == "photo_jpeg_base64" || key == "photo_base64" || key == "photo_file_name" || key == "photo_problem";
}
bool FingerprintKey(const std::string& key) { return key == "fingerprint_base64" || key == "fingerprint_file_name"; }

// A null value counts as not given, while an empty string or false counts as given.
bool Given(const nlohmann::ordered_json& card, const char* key) {
    auto it = card.find(key);
    return it != card.end() && !it->is_null();
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15: 0xAF gives 10
    // and 15, hence "af". A negative char would index before the table.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

}  // namespace

nlohmann::ordered_json AuditLine(const Release& release, const std::string& secret, std::chrono::system_clock::time_point when) {
    const nlohmann::ordered_json& card = *release.card;
    const nlohmann::ordered_json& out = *release.released;
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    // Names only, never values: a release of card_type, name, a null address and photo_base64
    // leaves just name here, and its photo shows as true below.
    for (const auto& item : out.items())
        if (item.key() != "port" && item.key() != "card_type" && !PhotoKey(item.key()) && !FingerprintKey(item.key()) &&
            !item.value().is_null())
            keys.push_back(item.key());
    nlohmann::ordered_json line;
    line["time"] = UtcTimestamp(when);
    line["who"] = release.who;
    if (!release.program.empty()) line["program"] = release.program;  // absent where it is not known
    line["route"] = release.route;
    line["card_type"] = out.value("card_type", "");
    line["keys"] = keys;
    line["photo"] = Given(out, "photo_jpeg_base64") || Given(out, "photo_base64") || Given(out, "photo_file_name");
    line["fingerprint"] = Given(out, "fingerprint_base64") || Given(out, "fingerprint_file_name");
    line["result"] = Given(out, "photo_problem") || Given(card, "photo_problem") ? "photo_problem" : "ok";
    // Taken from the card as read, so the holder can be hashed even when the release left the
    // number out. An id_number that is not a string gives a null holder, and card_number is not
    // tried in its place.
    const char* numberKey = Given(card, "id_number") ? "id_number" : Given(card, "card_number") ? "card_number" : nullptr;
    if (numberKey != nullptr && card[numberKey].is_string() && !secret.empty())
        line["holder"] = Hex(HmacSha256(secret, card[numberKey].get_ref<const std::string&>()));
    else
        line["holder"] = nullptr;
    return line;
}

void RecordRelease(const Release& release) {
    static std::mutex mutex;
    static bool told = false;
    static std::string secret;
    std::lock_guard<std::mutex> lock(mutex);
    std::string why;
    std::string folder = TrailFolder();
    if (folder.empty()) why = "no folder for it (neither XDG_STATE_HOME nor HOME is set)";
    bool keyed = !secret.empty() || (why.empty() && TrailSecret(folder, secret, why));
    // Without a key the line is still made, with a null holder; it then goes to the system's log
    // but not to the trail file.
    std::string text = JsonText(AuditLine(release, keyed ? secret : std::string(), std::chrono::system_clock::now()));
    LogToSystem(text);
    if (keyed && AppendTrailLine(folder, text, why)) return;
    if (!told) std::cerr << "kesto: the audit trail cannot be written, the card was still released: " << why << std::endl;
    told = true;
}

void RecordPrintedCard(const ReadView& view) {
    nlohmann::ordered_json card = CardJson(view);
    RecordRelease({"kesto read", "kesto read", &card, &card});
}

}  // namespace kesto_cli
