// The peers' users, looked up off the I/O thread and many connections at a time. A connection
// asked for before a look begins is in that look (it was accepted, so its rows are in the
// table), so that where the system's table of sockets is read whole (the /proc/net/tcp
// fallback, Windows, Wine) a burst of new connections costs one reading of it, not one each,
// and no other connection waits on the I/O thread meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "bridge/peer_user.h"

namespace kesto_cli {

class PeerLookups {
public:
    using Found = std::function<void(PeerUser)>;

    PeerLookups() = default;
    PeerLookups(const PeerLookups&) = delete;
    PeerLookups& operator=(const PeerLookups&) = delete;
    ~PeerLookups();

    // The socket's ends are taken now; found is called once, on the lookups' thread (at once,
    // on the caller's, with Unknown when the ends cannot be told).
    void Find(std::uintptr_t socket, Found found);

private:
    void Look();

    std::mutex mutex_;
    std::vector<std::pair<TcpConnection, Found>> asked_;
    bool looking_ = false;  // a Look is posted or running: what is asked meanwhile joins it or the next
    boost::asio::thread_pool worker_{1};
};

}  // namespace kesto_cli
