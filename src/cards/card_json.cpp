/*
 * Turns a decoded card into JSON that keeps its keys in insertion order: type, fields, then raw
 * text and warnings when present.
 */
#include "cards/card_json.h"

namespace kesto::cards {

nlohmann::ordered_json CardTextJson(const CardText& card) {
    nlohmann::ordered_json object;
    object["card_type"] = CardTypeName(card.type);
    for (const CardField& f : card.fields) object[f.name] = f.value;
    if (!card.rawTextBase64.empty()) object["raw_text_base64"] = card.rawTextBase64;
    if (!card.warnings.empty()) object["warnings"] = WarningsJson(card.warnings);
    return object;
}

nlohmann::ordered_json WarningsJson(const std::vector<CardWarning>& warnings) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // The braces of name and value pairs make each warning an object, not a nested array.
    for (const CardWarning& w : warnings) array.push_back({{"field", w.field}, {"code", w.code}, {"message", w.message}});
    return array;
}

}  // namespace kesto::cards
