// The audit trail: one JSON line for every release of card data, to whom, of what, with a
// holder hash in place of the holder; never a name, number, address or photo in clear.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "output/record_view.h"

namespace kesto_cli {

// One release: who asked ("https://clinic.example", "token", "kesto read"), the route ("read",
// "event", "kesto read"), the card as read (for the holder hash alone) and as it went out, and
// the asking program's path where the platform tells it (a token sender's).
struct Release {
    std::string who;
    std::string route;
    const nlohmann::ordered_json* card = nullptr;
    const nlohmann::ordered_json* released = nullptr;
    std::string program{};
};

// {"time","who",["program",]"route","card_type","keys","photo","fingerprint","result","holder"}: the line
// of a release at when, its holder the hex HMAC-SHA256 of the card's ID number (a card number
// where it has none) under secret, null for a card with neither.
nlohmann::ordered_json AuditLine(const Release& release, const std::string& secret, std::chrono::system_clock::time_point when);

// The release's line to the user's trail and the system's log. A trail that cannot be written
// does not stop the release: standard error is told once in the process.
void RecordRelease(const Release& release);

// A card kesto printed (as a table or as JSON): a release to "kesto read".
void RecordPrintedCard(const ReadView& view);

}  // namespace kesto_cli
