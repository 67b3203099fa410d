// Web origins as the policy and every transport compare them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kesto_cli {

// An origin as browsers send it: "scheme://host[:port]", lower case, the default port left
// out; nullopt for anything else (a path, a wildcard, user info, "null", a scheme other than
// http or https).
std::optional<std::string> CanonicalOrigin(const std::string& text);

// Every origin in canonical form; a Failure (usage) naming the first that is not an exact
// origin ("*", "null", a path or a pattern).
std::vector<std::string> CheckedOrigins(const std::vector<std::string>& given);

}  // namespace kesto_cli
