// The bridge's HTTP and WebSocket server on the loopback addresses: every request passes the
// sender policy before a handler runs; reads run one at a time under the reader lock.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

class Bridge {
public:
    // Binds 127.0.0.1 and, where the system has it, ::1; a Failure when the port is taken.
    Bridge(BridgeSetup setup, std::ostream& log);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    int port() const;
    // Serves until Stop, or SIGINT / SIGTERM when handleSignals.
    void Run(bool handleSignals);
    void Stop();
    // Sends the event to every WebSocket client; with readSet, to those that asked for it only.
    void Publish(const nlohmann::ordered_json& event, const std::string& readSet = {});
    // The read sets of the clients subscribed now, each once, in the order first asked for.
    std::vector<EventReadSet> EventReadSets();
    // Held for every read; the watcher takes it too.
    std::mutex& ReaderLock();

    struct Impl;  // the sessions of bridge_server.cpp reach it

private:
    std::unique_ptr<Impl> impl_;
};

// One raw HTTP request, answered as the server answers it (reads included, run inline): the
// bytes of the response. For the fuzzer and the tests, which need no socket.
std::string AnswerRequestBytes(const BridgeSetup& setup, std::string_view bytes);

}  // namespace kesto_cli
