// The one way card data leaves kesto for a sender: cut down to its scope and recorded in the
// audit trail. Every transport (the bridge's reads and events, the native messaging host) calls
// it with the card as read.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "policy/scope.h"

namespace kesto_cli {

// The card as who ("https://clinic.example", "token") may receive it by route ("read",
// "event"), today's date giving the age; its release recorded (audit/audit_trail.h), with the
// asking program's path when it is known.
nlohmann::ordered_json ReleaseCard(const nlohmann::ordered_json& card, const Scope& scope, const Ask& ask,
                                   const std::string& who, const char* route, const std::string& program = std::string());

}  // namespace kesto_cli
