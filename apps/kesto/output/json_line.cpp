#include "output/json_line.h"

namespace kesto_cli {

void WriteJsonLine(const nlohmann::ordered_json& object, std::ostream& out) {
    out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace kesto_cli
