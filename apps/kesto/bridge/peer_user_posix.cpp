#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/peer_user.h"
#include "bridge/tcp_socket_table.h"

namespace kesto_cli {

namespace {

// The address bytes stay in network order while the port is turned into host order. IPv4 fills
// only the first 4 bytes of end.address, so later copies and compares must choose 4 or 16 by v6.
// False for any other address family.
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

// NoDiag alone sends PeerUserOf to the /proc table. A query that was opened but failed or timed
// out counts as NotFound, and the peer is then Unknown.
enum class Lookup { Found, NotFound, NoDiag };

// Whether the kernel's row is the socket from `from` to `to`: a dual-stack IPv6 socket (a JVM's,
// .NET's) found by its IPv4 ends shows them IPv4-mapped.
bool RowIs(const inet_diag_msg& row, const TcpEnd& from, const TcpEnd& to) {
    bool mapped = !from.v6 && row.idiag_family == AF_INET6;
    TcpEnd rowFrom = mapped ? MappedToV6(from) : from, rowTo = mapped ? MappedToV6(to) : to;
    std::size_t size = rowFrom.v6 ? 16 : 4;
    return row.id.idiag_sport == htons(static_cast<unsigned short>(from.port)) &&
           row.id.idiag_dport == htons(static_cast<unsigned short>(to.port)) &&
           std::memcmp(row.id.idiag_src, rowFrom.address, size) == 0 && std::memcmp(row.id.idiag_dst, rowTo.address, size) == 0;
}

std::FILE* OpenTable(const char* path) { return std::fopen(path, "re"); }

// The owner of the socket whose local end is `from` and remote end `to`, by one sock_diag
// query: a hashed lookup, where /proc/net/tcp lists every socket of the system (20 ms a
// connection at 2,000 sockets in TIME_WAIT, which any local program can make); with its inode.
Lookup DiagOwner(const TcpEnd& from, const TcpEnd& to, unsigned long& uid, unsigned long& inode) {
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return Lookup::NoDiag;
    timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = from.v6 ? AF_INET6 : AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    query.request.id.idiag_sport = htons(static_cast<unsigned short>(from.port));
    query.request.id.idiag_dport = htons(static_cast<unsigned short>(to.port));
    std::memcpy(query.request.id.idiag_src, from.address, from.v6 ? 16 : 4);
    std::memcpy(query.request.id.idiag_dst, to.address, to.v6 ? 16 : 4);
    query.request.id.idiag_cookie[0] = query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Lookup found = Lookup::NotFound;
    alignas(nlmsghdr) unsigned char answer[8192];
    if (sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof query) {
        ssize_t got = recv(fd, answer, sizeof answer, 0);
        auto* header = reinterpret_cast<nlmsghdr*>(answer);
        if (got > 0 && NLMSG_OK(header, static_cast<unsigned>(got)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* row = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            const unsigned char kTimeWait = 6, kListen = 10, kNewSynReceived = 12;  // the kernel's TCP states
            // Only the connection itself: not a listener on the port, nor a closed one's remains;
            // and only a socket a process still holds (a closed one has no inode, and uid 0).
            if (RowIs(*row, from, to) && row->idiag_state != kTimeWait && row->idiag_state != kListen &&
                row->idiag_state != kNewSynReceived && row->idiag_inode != 0) {
                uid = row->idiag_uid;
                inode = row->idiag_inode;
                found = Lookup::Found;
            }
        }
    }
    close(fd);
    return found;
}

// The two ends of a connected socket, ours and the peer's, of one family.
bool EndsOf(int fd, TcpEnd& ours, TcpEnd& peers) {
    sockaddr_storage own{}, peer{};
    socklen_t ownSize = sizeof own, peerSize = sizeof peer;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && EndOf(own, ours) && EndOf(peer, peers) &&
           ours.v6 == peers.v6;
}

// The program of this user's process that holds the socket of this inode, looked for in the
// processes' descriptor tables: only this user's processes, and at most so many of them and of
// their descriptors, so that a machine of many processes costs a bounded time. Empty when none.
std::string ProgramHolding(unsigned long inode) {
    const int kProcesses = 4096, kDescriptors = 65536;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return {};
    std::string program;
    int processes = 0, descriptors = 0;
    const std::string self = std::to_string(getpid());
    char link[4096];
    for (dirent* entry; program.empty() && processes < kProcesses && descriptors < kDescriptors && (entry = readdir(proc));) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9' || std::strspn(name, "0123456789") != std::strlen(name) || self == name) continue;
        ++processes;
        int process = openat(dirfd(proc), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (process < 0) continue;
        struct stat st{};
        int table = fstat(process, &st) == 0 && st.st_uid == geteuid()
                        ? openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        DIR* fds = table >= 0 ? fdopendir(table) : nullptr;
        if (fds == nullptr && table >= 0) close(table);
        bool holds = false;
        for (dirent* fd; fds != nullptr && !holds && descriptors < kDescriptors && (fd = readdir(fds));) {
            if (fd->d_name[0] == '.') continue;
            ++descriptors;
            ssize_t n = readlinkat(dirfd(fds), fd->d_name, link, sizeof link);
            holds = n == static_cast<ssize_t>(wanted.size()) && wanted.compare(0, wanted.size(), link, n) == 0;
        }
        if (fds != nullptr) closedir(fds);
        ssize_t n = holds ? readlinkat(process, "exe", link, sizeof link) : -1;
        if (n > 0 && n < static_cast<ssize_t>(sizeof link)) program.assign(link, static_cast<std::size_t>(n));
        close(process);
    }
    closedir(proc);
    return program;
}

}  // namespace

std::optional<TcpConnection> ConnectionOf(std::uintptr_t socket) {
    TcpConnection c;
    if (!EndsOf(static_cast<int>(socket), c.ours, c.peers)) return std::nullopt;
    return c;
}

std::vector<PeerUser> PeerUsersOf(const std::vector<TcpConnection>& connections) {
    std::vector<PeerUser> users(connections.size(), PeerUser::Unknown);
    std::vector<TcpConnection> undiagnosed;  // where no NETLINK_SOCK_DIAG socket is to be had (qemu-user, a filter)
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        unsigned long uid = 0, inode = 0;
        Lookup lookup = DiagOwner(connections[i].peers, connections[i].ours, uid, inode);
        if (lookup == Lookup::Found) users[i] = uid == geteuid() ? PeerUser::Own : PeerUser::Other;
        if (lookup == Lookup::NoDiag) {
            undiagnosed.push_back(connections[i]);
            which.push_back(i);
        }
    }
    std::vector<TcpOwners> owners = FindConnectionOwners(OpenTable, undiagnosed);
    for (std::size_t k = 0; k < which.size(); ++k)
        if (owners[k].peers) users[which[k]] = *owners[k].peers == geteuid() ? PeerUser::Own : PeerUser::Other;
    return users;
}

std::string PeerProgramOf(std::uintptr_t socket) {
    TcpEnd ours, peers;
    unsigned long uid = 0, inode = 0;
    // The inode from sock_diag alone: where it cannot be asked (qemu-user), the program is not told.
    if (!EndsOf(static_cast<int>(socket), ours, peers) || DiagOwner(peers, ours, uid, inode) != Lookup::Found ||
        uid != geteuid())
        return {};
    return ProgramHolding(inode);
}

bool RunsAsSuperuser() { return geteuid() == 0; }

}  // namespace kesto_cli
