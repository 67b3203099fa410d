/*
 * Builds a read's JSON object in the order the keys are assigned, which ordered_json keeps, so the
 * view's field order is the output order; a field that is not present keeps its key with null.
 */
#include "output/record_json.h"

#include <nlohmann/json.hpp>

#include "cards/card_json.h"
#include "output/json_line.h"

namespace kesto_cli {

nlohmann::ordered_json CardJson(const ReadView& view) {
    nlohmann::ordered_json object;
    object["port"] = view.port;
    object["card_type"] = view.cardType;
    for (const Field& f : view.fields) {
        if (f.present)
            object[f.key] = f.value;
        else
            object[f.key] = nullptr;
    }
    // Without embedPhoto the key is left out; with it, null tells that the photo was wanted but
    // not embedded.
    if (view.embedPhoto) {
        if (view.photoEmbedded)
            object["photo_base64"] = view.photoBase64;
        else
            object["photo_base64"] = nullptr;
    }
    if (!view.warnings.empty()) object["warnings"] = kesto::cards::WarningsJson(view.warnings);
    return object;
}

void WriteJson(const ReadView& view, std::ostream& out) { WriteJsonLine(CardJson(view), out); }

}  // namespace kesto_cli
