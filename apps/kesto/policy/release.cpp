#include "policy/release.h"

#include <ctime>

#include "audit/audit_trail.h"

namespace kesto_cli {

namespace {

// The day of a read, for the age of its holder: the machine's own calendar day.
std::tm Today() {
    std::time_t now = std::time(nullptr);
    std::tm day{};
#ifdef _WIN32
    localtime_s(&day, &now);
#else
    localtime_r(&now, &day);
#endif
    return day;
}

}  // namespace

nlohmann::ordered_json ReleaseCard(const nlohmann::ordered_json& card, const Scope& scope, const Ask& ask,
                                   const std::string& who, const char* route, const std::string& program) {
    nlohmann::ordered_json released = ReleasedCard(card, scope, ask, Today());
    RecordRelease({who, route, &card, &released, program});
    return released;
}

}  // namespace kesto_cli
