/*
 * Opens the loopback listeners, hands accepted sockets to HTTP sessions and passes published
 * events on to the event stream's clients. The constructor binds and settles the port; Run then
 * starts one accept per listener and runs the I/O context on the calling thread until Stop.
 * Publish and EventReadSets go through the subscriber list under its mutex, and Publish leaves the
 * sending to the I/O thread.
 */
#include "bridge/bridge_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include "bridge/bridge_state.h"
#include "bridge/event_session.h"
#include "bridge/http_session.h"
#include "bridge/listening_port.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "system/wipe.h"

namespace kesto_cli {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// The listener: the shared state, and what only it touches.
struct Bridge::Impl {
    BridgeState state;
    // Accept's handlers keep references to the elements, so the vector must not grow once Run has
    // begun; only the constructor adds to it. Declared after state, so the sockets go before the
    // I/O context they use.
    std::vector<tcp::acceptor> acceptors;
    net::signal_set signals{state.ioc};

    Impl(BridgeSetup s, std::ostream& l) : state(std::move(s), l) {}
    void Accept(tcp::acceptor& acceptor);
};

void Bridge::Impl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(net::make_strand(state.ioc), [this, &acceptor](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or the like: tried again in a moment rather than at once, in a loop.
            auto wait = std::make_shared<net::steady_timer>(state.ioc, std::chrono::milliseconds(100));
            // The handler holds the timer as well, since destroying it would cancel the wait.
            return wait->async_wait([this, &acceptor, wait](error_code) { Accept(acceptor); });
        }
        error_code peerError;
        tcp::endpoint peer = socket.remote_endpoint(peerError);
        // Listening on loopback only already keeps others out; a peer that is not loopback is dropped all the same.
        if (peerError || !peer.address().is_loopback())
            socket.close(peerError);
        else
            StartHttpSession(std::move(socket), state);
        Accept(acceptor);
    });
}

Bridge::Bridge(BridgeSetup setup, std::ostream& log) : impl_(std::make_unique<Impl>(std::move(setup), log)) {
    BridgeSetup& own = impl_->state.setup;
    const net::ip::address addresses[] = {net::ip::make_address_v4("127.0.0.1"), net::ip::make_address_v6("::1")};
    for (const net::ip::address& address : addresses) {
        tcp::endpoint endpoint(address, static_cast<unsigned short>(own.rules.port));
        tcp::acceptor acceptor(impl_->state.ioc);
        error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        if (!ec && address.is_v6()) acceptor.set_option(net::ip::v6_only(true), ec);
        if (!ec) HoldListeningPort(acceptor, ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            if (address.is_v6()) continue;  // a system without IPv6 loopback still serves 127.0.0.1
            throw Failure(ExitStatus::Reader, "cannot listen on " + address.to_string() + ":" +
                                                  std::to_string(own.rules.port) + ": " + ec.message());
        }
        if (own.rules.port == 0) own.rules.port = acceptor.local_endpoint().port();
        impl_->acceptors.push_back(std::move(acceptor));
    }
    if (own.demo) AllowDemoPage(own.rules);  // its origins name the port now known
}

Bridge::~Bridge() = default;

int Bridge::port() const { return impl_->state.setup.rules.port; }

void Bridge::Run(bool handleSignals) {
    for (tcp::acceptor& acceptor : impl_->acceptors) impl_->Accept(acceptor);
    if (handleSignals) {
        impl_->signals.add(SIGINT);
        impl_->signals.add(SIGTERM);
        impl_->signals.async_wait([this](error_code ec, int) {
            if (!ec) Stop();
        });
    }
    impl_->state.ioc.run();
}

// Run returns without running the handlers still queued. Nothing restarts the context, so a later
// Run would return at once.
void Bridge::Stop() { impl_->state.ioc.stop(); }

void Bridge::Publish(const nlohmann::ordered_json& event, const std::string& readSet) {
    BridgeState& state = impl_->state;
    std::lock_guard<std::mutex> lock(state.subscribersMutex);
    state.DropGoneSubscribers();
    for (const Subscriber& subscriber : state.subscribers)
        if (auto session = subscriber.session.lock(); session && (readSet.empty() || subscriber.readSet.key == readSet)) {
            // The text is made per subscriber, as recipients may receive different things. The
            // posted handler owns both session and text, so they outlive this loop, and the
            // session's queue is touched on the I/O thread only.
            auto message = SharedWipedText(EventTextFor(event, subscriber.recipient));  // its scope's
            net::post(state.ioc, [session, message]() { session->Send(message); });
        }
}

std::vector<EventReadSet> Bridge::EventReadSets() {
    std::vector<EventReadSet> sets;
    std::lock_guard<std::mutex> lock(impl_->state.subscribersMutex);
    for (const Subscriber& subscriber : impl_->state.subscribers) {
        if (subscriber.session.expired()) continue;
        const EventReadSet& set = subscriber.readSet;
        // Equal keys count as one set: clients with keys A, B, A give A, B.
        if (std::none_of(sets.begin(), sets.end(), [&](const EventReadSet& s) { return s.key == set.key; })) sets.push_back(set);
    }
    return sets;
}

std::mutex& Bridge::ReaderLock() { return impl_->state.readerLock; }

}  // namespace kesto_cli
