/*
 * Serialises without indentation, and line breaks inside strings come out escaped, so the only raw
 * line break is the one WriteJsonLine adds.
 */
#include "output/json_line.h"

namespace kesto_cli {

std::string JsonText(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonText(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteJsonLine(const nlohmann::ordered_json& object, std::ostream& out) { out << JsonText(object) << "\n"; }

}  // namespace kesto_cli
