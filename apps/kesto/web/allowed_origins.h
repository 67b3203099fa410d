// The web origins a user allows: their canonical form, and the configuration file that lists
// them, read alike by the bridge and the native messaging host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kesto_cli {

// An origin as browsers send it: "scheme://host[:port]", lower case, the default port left
// out; nullopt for anything else (a path, a wildcard, user info, "null", a scheme other than
// http or https).
std::optional<std::string> CanonicalOrigin(const std::string& text);

// The configuration file: {"allow_origins": ["https://counter.example", ...]}; any other key
// is refused, so that a misspelt setting is not silently ignored. A file that does not exist
// (nothing at all at its name) allows none: *missing is then set.
std::vector<std::string> ReadConfigOrigins(const std::string& path, bool* missing = nullptr);

// Every origin in canonical form; a Failure (usage) naming the first that is not an exact
// origin ("*", "null", a path or a pattern).
std::vector<std::string> CheckedOrigins(const std::vector<std::string>& given);

// Whether origin (canonical) is one of allowed (canonical).
bool OriginAllowed(const std::vector<std::string>& allowed, const std::string& origin);

// ASCII letters in lower case, other bytes kept.
std::string AsciiLower(std::string text);

}  // namespace kesto_cli
