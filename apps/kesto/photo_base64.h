// A file's Base64 text through Kesto_PhotoToStrBase64, in a buffer sized for it.
#pragma once

#include <string>

namespace kesto_cli {

// 0 and the text, or the export's failure (KESTO_E_FILE_READ also when the file cannot be
// measured or is too large for one buffer).
int EncodeFileBase64(const std::string& path, std::string& text);

}  // namespace kesto_cli
