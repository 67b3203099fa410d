// A card text block's reading as one JSON object: the shape that kesto, the browser bridge and
// KestoCard_DescribeJson all hand out.
#pragma once

#include <nlohmann/json.hpp>

#include "cards/card_text.h"

namespace kesto::cards {

// {"card_type": "...", <each field by name>, ["raw_text_base64": "...",]
//  ["warnings": [{"field": ..., "code": ..., "message": ...}, ...]]}: warnings only when there are any.
nlohmann::ordered_json CardTextJson(const CardText& card);

// [{"field": ..., "code": ..., "message": ...}, ...]
nlohmann::ordered_json WarningsJson(const std::vector<CardWarning>& warnings);

}  // namespace kesto::cards
