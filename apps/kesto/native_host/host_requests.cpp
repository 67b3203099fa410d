#include "native_host/host_requests.h"

#include "output/json_line.h"
#include "policy/origin.h"

namespace kesto_cli {

namespace {

// Deeper than any request goes: a message nested deeper is refused as it is parsed, before
// it takes more memory (the parser keeps one entry per level).
constexpr int kMaxDepth = 8;
// An id is the extension's counter, or a short name.
constexpr std::size_t kMaxIdBytes = 64;

const std::pair<const char*, Command> kCommands[] = {
    {"read", Command::Read}, {"subscribe", Command::Subscribe}, {"unsubscribe", Command::Unsubscribe}, {"status", Command::Status}};

bool Refuse(Refusal& refusal, const char* code, const std::string& message, bool ends) {
    refusal = {code, message, ends};
    return false;
}

}  // namespace

bool ParseHostRequest(const std::string& text, HostRequest& request, Refusal& refusal) {
    request = HostRequest{};
    bool tooDeep = false;
    auto depthBound = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxDepth) tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json message = nlohmann::json::parse(text, depthBound, false);
    if (tooDeep) return Refuse(refusal, "bad_message", "the message is nested too deep", true);
    if (message.is_discarded()) return Refuse(refusal, "bad_message", "the message is not UTF-8 JSON", true);
    if (!message.is_object()) return Refuse(refusal, "bad_message", "the message is not a JSON object", true);

    auto id = message.find("id");
    if (id != message.end() && (id->is_number_integer() || (id->is_string() && id->get_ref<const std::string&>().size() <= kMaxIdBytes)))
        request.id = *id;
    else if (id != message.end())
        return Refuse(refusal, "bad_message", "the id must be an integer or a string of up to 64 bytes", true);

    auto command = message.find("command");
    if (command == message.end() || !command->is_string())
        return Refuse(refusal, "bad_message", "the message names no command", true);
    bool known = false;
    for (const auto& c : kCommands)
        if (*command == c.first) {
            request.command = c.second;
            known = true;
        }
    if (!known)
        return Refuse(refusal, "unknown_command",
                      "unknown command \"" + command->get<std::string>().substr(0, 64) + "\" (read, subscribe, unsubscribe, status)", true);

    for (const auto& item : message.items()) {
        const std::string& key = item.key();
        if (key == "origin" && item.value().is_string()) {
            auto canonical = CanonicalOrigin(item.value().get<std::string>());
            // Exactly as the browser spells it: no second spelling of an allowed origin.
            if (canonical && *canonical == item.value()) request.origin = *canonical;
        } else if (key == "options" && item.value().is_object()) {
            request.options = JsonText(item.value());
        } else if (key != "id" && key != "command") {
            return Refuse(refusal, "bad_request", "unknown or malformed member \"" + key.substr(0, 64) + "\"", false);
        }
    }
    return true;
}

nlohmann::ordered_json ResultAnswer(const nlohmann::ordered_json& id, nlohmann::ordered_json result) {
    return {{"id", id}, {"result", std::move(result)}};
}

nlohmann::ordered_json ErrorAnswer(const nlohmann::ordered_json& id, nlohmann::ordered_json error) {
    return {{"id", id}, {"error", std::move(error)}};
}

}  // namespace kesto_cli
