#include "bridge/peer_lookups.h"

#include <boost/asio/post.hpp>

namespace kesto_cli {

PeerLookups::~PeerLookups() { worker_.join(); }

void PeerLookups::Find(std::uintptr_t socket, Found found) {
    std::optional<TcpConnection> connection = ConnectionOf(socket);
    if (!connection) return found(PeerUser::Unknown);
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.emplace_back(*connection, std::move(found));
    if (looking_) return;
    looking_ = true;
    boost::asio::post(worker_, [this] { Look(); });
}

void PeerLookups::Look() {
    for (;;) {
        std::vector<std::pair<TcpConnection, Found>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (asked_.empty()) {
                looking_ = false;
                return;
            }
            batch.swap(asked_);
        }
        std::vector<TcpConnection> connections;
        for (const auto& asked : batch) connections.push_back(asked.first);
        std::vector<PeerUser> users = PeerUsersOf(connections);
        for (std::size_t i = 0; i < batch.size(); ++i) batch[i].second(users[i]);
    }
}

PeerUser PeerUserOf(std::uintptr_t socket) {
    std::optional<TcpConnection> connection = ConnectionOf(socket);
    return connection ? PeerUsersOf({*connection}).front() : PeerUser::Unknown;
}

}  // namespace kesto_cli
