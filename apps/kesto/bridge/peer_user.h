// Which user is at the other end of a connection to the bridge. Another account on the same
// machine can send any Origin it likes, so the bridge serves its own user only. One
// implementation per platform (peer_user_posix.cpp, peer_user_win32.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/tcp_socket_table.h"

namespace kesto_cli {

enum class PeerUser {
    Own,      // the peer's socket belongs to the user this process runs as
    Other,    // to another user
    Unknown,  // could not be told (the peer already gone or its socket closed, the table
              // unreadable): refused as Other is
};

// The ends of a connected loopback TCP socket, given by its native handle (a descriptor; a
// SOCKET on Windows); nullopt when they cannot be told (the peer gone already).
std::optional<TcpConnection> ConnectionOf(std::uintptr_t socket);

// The users at the other end of the connections, in their order: where the system's table of
// sockets is read whole (Linux's /proc/net/tcp where sock_diag is not allowed, Windows, Wine),
// it is read once for all of them. Asked once per connection, before its first request is
// answered (bridge/peer_lookups.h).
std::vector<PeerUser> PeerUsersOf(const std::vector<TcpConnection>& connections);

// One socket's.
PeerUser PeerUserOf(std::uintptr_t socket);

// The path of the program at the other end of a connection of this user's, where the platform
// tells it (Linux: the process of this user's holding the peer's socket; Windows: the
// connection table's owning process), for the audit trail; empty where it does not. Asked only
// for a sender of the token, whose requests name no origin.
std::string PeerProgramOf(std::uintptr_t socket);

// Whether this process runs as root (POSIX), whom every program of the machine's root may ask
// as its own user; false on Windows.
bool RunsAsSuperuser();

}  // namespace kesto_cli
