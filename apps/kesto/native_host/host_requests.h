// One request of the extension, as the host takes it apart before any work:
// {"id": 1, "command": "read" | "subscribe" | "unsubscribe" | "status", "options": {...},
//  "origin": "https://page.example"}, the origin written by the extension from what the
// browser told it of the page, never by the page.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kesto_cli {

enum class Command { Read, Subscribe, Unsubscribe, Status };

struct HostRequest {
    nlohmann::ordered_json id;             // echoed in the answer; null when none could be taken
    Command command = Command::Status;
    std::string origin;                    // canonical; empty when none or not an origin
    std::string options = "{}";            // the read's options as JSON text
};

// What a message that is no request gets: the error to answer, and whether the session ends
// (a message that is not JSON, or names a command the host does not know: the extension and
// the host no longer agree).
struct Refusal {
    std::string code;
    std::string message;
    bool ends = false;
};

// The request in text, or false and the refusal (with request.id set when the message had one).
bool ParseHostRequest(const std::string& text, HostRequest& request, Refusal& refusal);

// {"id": id, "result": result} and {"id": id, "error": error}.
nlohmann::ordered_json ResultAnswer(const nlohmann::ordered_json& id, nlohmann::ordered_json result);
nlohmann::ordered_json ErrorAnswer(const nlohmann::ordered_json& id, nlohmann::ordered_json error);

}  // namespace kesto_cli
