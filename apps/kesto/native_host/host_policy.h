// Who may ask the native messaging host what: the extension that started it, and the pages'
// origins of the user's bridge configuration, so that both routes let the same pages in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kesto_cli {

// The extension's fixed ids: Chromium's (from the key in its manifest) and Firefox's.
constexpr const char* kChromiumExtensionOrigin = "chrome-extension://ndcbnoognejdchfmepfehomkidhdnbgf/";
constexpr const char* kFirefoxExtensionId = "card-reader@kesto.invalid";

// Whether the browser started the host for our extension: Chromium passes the extension's
// origin first (then, on Windows, --parent-window=N); Firefox the manifest's path, then the id.
bool StartedByOurExtension(int argc, const char* const* argv);

struct HostPolicy {
    std::vector<std::string> origins;  // canonical
};

// The policy of the user's bridge: the origins of its configuration file (DefaultConfigPath();
// none while the file does not exist). A Failure (usage) when the file cannot be read or is wrong.
HostPolicy LoadHostPolicy();

// What an origin may get of a card.
struct CardScope {};

// The one question the host asks of the policy, for every request and every event: what the
// page's origin may get; nullopt when it may ask nothing. Today an allowed origin gets every
// field; per-origin field scopes answer here.
std::optional<CardScope> ScopeFor(const HostPolicy& policy, const std::string& origin);

// The card as the scope lets it out.
nlohmann::ordered_json ScopedCard(const CardScope& scope, nlohmann::ordered_json card);

}  // namespace kesto_cli
