#include "output/json_line.h"

#include "system/wipe.h"

namespace kesto_cli {

std::string JsonText(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonText(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WipeJson(nlohmann::ordered_json& value) {
    if (value.is_string()) {
        Wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) WipeJson(item);  // an object's values; its keys are names, not card data
    }
    value = nullptr;
}

void WriteJsonLine(const nlohmann::ordered_json& object, std::ostream& out) { out << JsonText(object) << "\n"; }

}  // namespace kesto_cli
