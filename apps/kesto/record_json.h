// A read's result as one JSON object in UTF-8.
#pragma once

#include <ostream>

#include "record_view.h"

namespace kesto_cli {

// {"port": N, "name": ..., ..., "photo_file_name": path or null[, "fingerprint_file_name": ...]
//  [, "photo_base64": text]}, on one line.
void WriteJson(const ReadView& view, std::ostream& out);

}  // namespace kesto_cli
