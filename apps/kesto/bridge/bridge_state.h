// What the bridge's listener and its sessions share: the set-up, the log, the connection
// budget, the I/O context, the reader and the event stream's subscribers.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bridge/bridge_setup.h"
#include "bridge/connection_budget.h"
#include "bridge/peer_lookups.h"
#include "web/card_answers.h"

namespace kesto_cli {

class EventSession;

// A client of the event stream, with the read set it asked for and what it may receive.
struct Subscriber {
    std::weak_ptr<EventSession> session;
    EventReadSet readSet;
    Recipient recipient;
};

struct BridgeState {
    BridgeSetup setup;
    std::ostream& log;
    std::mutex logMutex;
    ConnectionBudget budget;  // before ioc: the sessions its handlers hold give their places back to it
    boost::asio::io_context ioc{1};
    PeerLookups peers;  // after ioc: stopped first, as what it finds is posted there
    std::mutex readerLock;
    std::mutex subscribersMutex;
    std::vector<Subscriber> subscribers;
    // Connections refused with a 503 are logged at most once a second, as a count.
    boost::asio::steady_timer busyTimer{ioc};
    bool busyTimerRunning = false;
    int busyUnlogged = 0;
    boost::asio::thread_pool readers{1};  // one read at a time, in the order asked; declared last, so stopped first

    BridgeState(BridgeSetup s, std::ostream& l);
    void Log(const std::string& line);
    // A connection refused with a 503. On the I/O thread, as is the timer's handler.
    void LogBusy();
    // Whether a client may subscribe asking for this read set: each set is one more read of
    // every placed card, so there are only so many.
    bool ReadSetAvailable(const std::string& key);
    void Subscribe(const std::shared_ptr<EventSession>& session, const EventReadSet& readSet, const Recipient& recipient);
    // Forgets the subscribers that have gone; under subscribersMutex.
    void DropGoneSubscribers();

private:
    void LogBusyCount();
};

}  // namespace kesto_cli
