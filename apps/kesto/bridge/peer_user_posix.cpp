#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "bridge/peer_user.h"
#include "bridge/tcp_socket_table.h"

namespace kesto_cli {

namespace {

bool EndOf(const sockaddr_storage& address, TcpEnd& end) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(end.address, &v4.sin_addr, 4);
        end.port = ntohs(v4.sin_port);
        end.v6 = false;
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(end.address, &v6.sin6_addr, 16);
        end.port = ntohs(v6.sin6_port);
        end.v6 = true;
        return true;
    }
    return false;
}

}  // namespace

// The peer's row in /proc/net/tcp rather than a sock_diag query: qemu-user passes no
// NETLINK_SOCK_DIAG socket through, and the table is what Wine reads for the Windows build.
PeerUser PeerUserOf(std::uintptr_t socket) {
    int fd = static_cast<int>(socket);
    sockaddr_storage own{}, peer{};
    socklen_t ownSize = sizeof own, peerSize = sizeof peer;
    TcpEnd ours, peers;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || !EndOf(own, ours) || !EndOf(peer, peers) ||
        ours.v6 != peers.v6)
        return PeerUser::Unknown;
    std::FILE* table = std::fopen(ours.v6 ? "/proc/net/tcp6" : "/proc/net/tcp", "re");
    if (table == nullptr) return PeerUser::Unknown;
    TcpOwners owners = FindTcpOwners(table, ours, peers);
    std::fclose(table);
    if (!owners.peers) return PeerUser::Unknown;
    return *owners.peers == geteuid() ? PeerUser::Own : PeerUser::Other;
}

}  // namespace kesto_cli
