#include "record_json.h"

#include <nlohmann/json.hpp>

namespace kesto_cli {

nlohmann::ordered_json CardJson(const ReadView& view) {
    nlohmann::ordered_json object;
    object["port"] = view.port;
    for (const Field& f : view.fields) {
        if (f.present)
            object[f.key] = f.value;
        else
            object[f.key] = nullptr;
    }
    if (view.embedPhoto) {
        if (view.photoEmbedded)
            object["photo_base64"] = view.photoBase64;
        else
            object["photo_base64"] = nullptr;
    }
    return object;
}

void WriteJson(const ReadView& view, std::ostream& out) {
    // A byte that is not UTF-8 (a path the file system spells otherwise) becomes U+FFFD.
    out << CardJson(view).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace kesto_cli
