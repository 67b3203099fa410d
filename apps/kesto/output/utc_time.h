// Moments as every transport and the audit trail write them.
#pragma once

#include <chrono>
#include <string>

namespace kesto_cli {

// A moment as ISO 8601 UTC with milliseconds: "2026-12-23T21:59:29.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace kesto_cli
