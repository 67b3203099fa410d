// Who may ask the native messaging host what: the extension that started it, and the pages'
// origins of the user's bridge configuration, so that both routes let the same pages in.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "policy/bridge_policy.h"
#include "web/card_answers.h"

namespace kesto_cli {

// The extension's fixed ids: Chromium's (from the key in its manifest) and Firefox's.
constexpr const char* kChromiumExtensionOrigin = "chrome-extension://ndcbnoognejdchfmepfehomkidhdnbgf/";
constexpr const char* kFirefoxExtensionId = "card-reader@kesto.invalid";

// Whether the browser started the host for our extension: Chromium passes the extension's
// origin first (then, on Windows, --parent-window=N); Firefox the manifest's path, then the id.
bool StartedByOurExtension(int argc, const char* const* argv);

struct HostPolicy {
    std::shared_ptr<const BridgePolicy> policy;
};

// The policy of the user's bridge: its layers (BridgePolicyInForce: the machine's, then the
// user's file; no origin while neither lists any). A Failure (usage) when a layer is wrong.
HostPolicy LoadHostPolicy();

// The one question the host asks of the policy, for every request and every event: who the
// page's origin is and what its scope lets out; nullopt when it may ask nothing.
std::optional<Recipient> RecipientFor(const HostPolicy& policy, const std::string& origin);

}  // namespace kesto_cli
