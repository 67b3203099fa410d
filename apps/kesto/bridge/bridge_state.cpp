/*
 * Keeps the bridge's shared records: log lines, the count of refused connections and the event
 * stream's subscribers. The log and the subscriber list each have a mutex of their own, while the
 * busy count has none and relies on the I/O thread. Subscribers are held weakly, so one that has
 * gone stays in the list as an expired entry until the next clean-up.
 */
#include "bridge/bridge_state.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/system/error_code.hpp>

#include "bridge/event_stream_limits.h"

namespace kesto_cli {

BridgeState::BridgeState(BridgeSetup s, std::ostream& l)
    : setup(std::move(s)), log(l), budget(setup.limits.connections, setup.limits.uncheckedConnections) {}

void BridgeState::Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    log << line << "\n" << std::flush;
}

void BridgeState::LogBusy() {
    ++busyUnlogged;
    if (!busyTimerRunning) LogBusyCount();
}

// The first refusal is logged at once and starts the timer. If five more follow within the second,
// the timer's handler logs "5" and starts it again; after a second without refusals it clears
// busyTimerRunning, and the next refusal is logged at once again.
void BridgeState::LogBusyCount() {
    busyTimerRunning = busyUnlogged > 0;
    if (!busyTimerRunning) return;
    Log("refused " + std::to_string(busyUnlogged) + " connection(s) with 503: all " +
        std::to_string(setup.limits.connections) + " it serves are busy");
    busyUnlogged = 0;
    busyTimer.expires_after(std::chrono::seconds(1));
    busyTimer.async_wait([this](boost::system::error_code ec) {
        if (ec) busyTimerRunning = false;
        else LogBusyCount();
    });
}

bool BridgeState::ReadSetAvailable(const std::string& key) {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    std::vector<std::string> keys;
    for (const Subscriber& subscriber : subscribers)
        if (!subscriber.session.expired() && std::find(keys.begin(), keys.end(), subscriber.readSet.key) == keys.end())
            keys.push_back(subscriber.readSet.key);
    // A set already in use costs no further read, so it is let in even at the limit: with A, B, C
    // and D subscribed, another A passes and E does not.
    return std::find(keys.begin(), keys.end(), key) != keys.end() || keys.size() < static_cast<std::size_t>(kEventReadSets);
}

void BridgeState::Subscribe(const std::shared_ptr<EventSession>& session, const EventReadSet& readSet,
                            const Recipient& recipient) {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    DropGoneSubscribers();
    subscribers.push_back({session, readSet, recipient});
}

void BridgeState::DropGoneSubscribers() {
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const Subscriber& s) { return s.session.expired(); }),
                      subscribers.end());
}

}  // namespace kesto_cli
