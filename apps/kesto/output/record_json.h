// A read's result as one JSON object in UTF-8.
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "output/record_view.h"

namespace kesto_cli {

// {"port": N, "card_type": ..., the card's fields, "photo_file_name": path or null
//  [, "fingerprint_file_name": ...][, "photo_base64": text][, "warnings": [...]]}: the object
// every transport sends for a read.
nlohmann::ordered_json CardJson(const ReadView& view);

// CardJson on one line.
void WriteJson(const ReadView& view, std::ostream& out);

}  // namespace kesto_cli
