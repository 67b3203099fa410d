// A file's Base64 text through Kesto_PhotoToStrBase64, in a buffer sized for it.
#pragma once

#include <string>

namespace kesto_cli {

// 0 and the text, or the export's failure (KESTO_E_FILE_READ also when the file is no regular
// file or larger than the export takes, which is then not called).
int EncodeFileBase64(const std::string& path, std::string& text);

// Why the export refuses the file at path, for a message: "no such file", "not a regular
// file", "larger than 64 MiB"; empty when none of these holds.
std::string Base64Refusal(const std::string& path);

}  // namespace kesto_cli
