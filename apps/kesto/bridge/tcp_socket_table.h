// Linux's tables of TCP sockets (/proc/net/tcp and /proc/net/tcp6), searched for the owners of
// the two ends of one loopback connection where sock_diag cannot be asked: under qemu-user, and
// by the Windows build under Wine. Read through the C library's stdio, so that the latter reads
// the same tables by their DOS names.
#pragma once

#include <cstdio>
#include <optional>

namespace kesto_cli {

// One end of a connection: the address's bytes as they are sent (4 of them for IPv4, 16 for
// IPv6) and the port as a number.
struct TcpEnd {
    bool v6 = false;
    unsigned char address[16] = {};
    unsigned port = 0;
};

// The owners' uids found in the table: of the row whose local end is `ours` and remote end
// `peers`, and of the row the other way round. A socket in TIME_WAIT or half open has no
// owner there (the kernel shows it as uid 0), so such a row counts as not found.
struct TcpOwners {
    std::optional<unsigned long> ours;
    std::optional<unsigned long> peers;
};

TcpOwners FindTcpOwners(std::FILE* table, const TcpEnd& ours, const TcpEnd& peers);

}  // namespace kesto_cli
