// JSON as kesto writes it everywhere (the commands' --json, watch's lines, the bridge's bodies
// and events): one object on one line, UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace kesto_cli {

// The object on one line; a byte that is not UTF-8 (a path the file system spells otherwise)
// becomes U+FFFD. The plain json keeps its names sorted.
std::string JsonText(const nlohmann::ordered_json& object);
std::string JsonText(const nlohmann::json& object);

// Every string value in value overwritten (system/wipe.h), then value made null: for JSON
// that held card text or photo bytes.
void WipeJson(nlohmann::ordered_json& value);

// JsonText and a line break.
void WriteJsonLine(const nlohmann::ordered_json& object, std::ostream& out);

}  // namespace kesto_cli
