// Linux's tables of TCP sockets (/proc/net/tcp and /proc/net/tcp6), searched for the owners of
// the two ends of one loopback connection where sock_diag cannot be asked: under qemu-user, and
// by the Windows build under Wine. Read through the C library's stdio, so that the latter reads
// the same tables by their DOS names.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kesto_cli {

// One end of a connection: the address's bytes as they are sent (4 of them for IPv4, 16 for
// IPv6) and the port as a number.
struct TcpEnd {
    bool v6 = false;
    unsigned char address[16] = {};
    unsigned port = 0;
};

// An IPv4 end as a dual-stack IPv6 socket holds it (::ffff:a.b.c.d), which is how a JVM's or
// .NET's client end of a connection to 127.0.0.1 shows in the tables.
TcpEnd MappedToV6(const TcpEnd& v4);

// A loopback connection as the bridge's socket tells it: our end and the peer's.
struct TcpConnection {
    TcpEnd ours;
    TcpEnd peers;
};

// The owners' uids found in the table: of the row whose local end is `ours` and remote end
// `peers`, and of the row the other way round. Only a socket some process still holds open
// has an owner: one in TIME_WAIT or half open, or closed by its process (inode 0, which the
// kernel shows as uid 0), counts as not found.
struct TcpOwners {
    std::optional<unsigned long> ours;
    std::optional<unsigned long> peers;
};

// The owners of each connection's ends in the table's text, in one pass over its rows: each
// row's two ends are looked up among the connections' (hashed), and only a row that is one of
// them is parsed, so that a table of many thousand sockets costs about its reading, however
// many connections are asked for at once.
std::vector<TcpOwners> FindTcpOwners(const std::string& table, const std::vector<TcpConnection>& connections);

// The same search in the table as it is read, in large reads that stop once every row asked
// for is found; with peersOnly, the peers' rows alone are asked for.
std::vector<TcpOwners> FindTcpOwners(std::FILE* table, const std::vector<TcpConnection>& connections, bool peersOnly = false);

// One connection's.
TcpOwners FindTcpOwners(std::FILE* table, const TcpEnd& ours, const TcpEnd& peers);

// Opens "/proc/net/tcp" or "/proc/net/tcp6" for reading; null when it cannot.
using OpenTcpTable = std::FILE* (*)(const char* path);

// The owners of the connections' ends from the tables of their families, each read at most
// once; for an IPv4 connection whose peer is not there, the peer's from /proc/net/tcp6 as an
// IPv4-mapped end (a dual-stack client's).
std::vector<TcpOwners> FindConnectionOwners(OpenTcpTable open, const std::vector<TcpConnection>& connections,
                                            bool peersOnly = false);

}  // namespace kesto_cli
