// The commands' --json output: one object on one line, UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>

namespace kesto_cli {

// A byte that is not UTF-8 (a path the file system spells otherwise) becomes U+FFFD.
void WriteJsonLine(const nlohmann::ordered_json& object, std::ostream& out);

}  // namespace kesto_cli
