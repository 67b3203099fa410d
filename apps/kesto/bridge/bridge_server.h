// The bridge's HTTP and WebSocket server on the loopback addresses: every request passes the
// sender policy before a handler runs; reads run one at a time under the reader lock.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_setup.h"

namespace kesto_cli {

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kesto_cli
