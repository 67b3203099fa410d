// What one bridge is set up with, and how its event stream's clients want cards read: shared by
// the listener, its sessions and the request handling below them.
#pragma once

#include <memory>
#include <string>

#include "bridge/bridge_config.h"
#include "bridge/demo_pages.h"
#include "bridge/sender_policy.h"
#include "policy/bridge_policy.h"
#include "reading/read_options.h"

namespace kesto_cli {

struct BridgeSetup {
    SenderRules rules;          // rules.port 0: any free port (rules.port is then set)
    std::shared_ptr<const BridgePolicy> policy;  // the origins' scopes; null: every origin of rules as allow_origins
    BridgeLimits limits;
    std::string photoFolder;    // private, made for this bridge
    bool debug = false;
    std::shared_ptr<const DemoPages> demo;  // kesto serve --demo; null: no page
};

// How the event stream's clients want placed cards read: the options of one or more of them,
// and the key that tells equal ones apart.
struct EventReadSet {
    std::string key;
    ReadOptions options;
};

}  // namespace kesto_cli
