#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bridge/peer_user.h"
#include "bridge/tcp_socket_table.h"
#include "system/user_sid_win32.h"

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

// The table's ports are in network order, in the low 16 bits.
unsigned TablePort(DWORD port) { return ntohs(static_cast<u_short>(port & 0xFFFF)); }

// The system's table of connections of one family, whole: Windows has no lookup by port. It
// holds connections only, not listeners; false when it cannot be had.
bool ReadConnectionTable(ULONG family, std::vector<unsigned char>& table) {
    DWORD size = static_cast<DWORD>(table.size()), result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        if (size > table.size()) table.resize(size + 4096);
        size = static_cast<DWORD>(table.size());
        result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    return result == NO_ERROR;
}

// The process that owns the peer's end: the table's row whose local end is the peer and whose
// remote end is ours, of a connection still open (a closed socket's row may keep its process).
// False when there is no such row (the peer has gone).
bool PeerProcess(const std::vector<unsigned char>& v4, const std::vector<unsigned char>& v6, const TcpEnd& ours,
                 const TcpEnd& peers, DWORD& pid) {
    if (ours.v6) {
        if (v6.empty()) return false;
        const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
            if (TablePort(row.dwLocalPort) != peers.port || TablePort(row.dwRemotePort) != ours.port) continue;
            if (row.dwState == MIB_TCP_STATE_ESTAB && std::memcmp(row.ucLocalAddr, peers.address, 16) == 0 &&
                std::memcmp(row.ucRemoteAddr, ours.address, 16) == 0) {
                pid = row.dwOwningPid;
                return true;
            }
        }
        return false;
    }
    if (!v4.empty()) {
        const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = rows->table[i];
            if (TablePort(row.dwLocalPort) != peers.port || TablePort(row.dwRemotePort) != ours.port) continue;
            if (row.dwState == MIB_TCP_STATE_ESTAB && std::memcmp(&row.dwLocalAddr, peers.address, 4) == 0 &&
                std::memcmp(&row.dwRemoteAddr, ours.address, 4) == 0) {
                pid = row.dwOwningPid;
                return true;
            }
        }
    }
    // A dual-stack IPv6 socket (a JVM's, .NET's) holds its IPv4 connection IPv4-mapped.
    return PeerProcess(v4, v6, MappedToV6(ours), MappedToV6(peers), pid);
}

// Whether the process runs as this user. A process of another user cannot be opened, or its
// token not read, without rights over it: that is Unknown, refused all the same.
PeerUser ProcessPeerUser(DWORD pid) {
    // pid 0 is the idle process: a closed connection's remains, no one's.
    if (pid == 0) return PeerUser::Unknown;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return PeerUser::Unknown;
    SidBytes user = ProcessUser(process);
    CloseHandle(process);
    if (user.empty() || OwnUser().empty()) return PeerUser::Unknown;
    return SameSid(OwnUser(), user.data()) ? PeerUser::Own : PeerUser::Other;
}

// Linux's table by its DOS name; null on Windows itself, which has no wine_get_dos_file_name.
std::FILE* OpenWineTable(const char* path) {
    using DosName = WCHAR*(CDECL*)(const char*);
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    WCHAR* name = dosName != nullptr ? dosName(path) : nullptr;
    if (name == nullptr) return nullptr;
    std::FILE* table = _wfopen(name, L"rb");
    HeapFree(GetProcessHeap(), 0, name);
    return table;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name") != nullptr; }

// The two ends of a connected socket, ours and the peer's, of one family.
bool EndsOf(SOCKET s, TcpEnd& ours, TcpEnd& peers) {
    sockaddr_storage own{}, peer{};
    int ownSize = sizeof own, peerSize = sizeof peer;
    return getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownSize) == 0 &&
           getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && EndOf(own, ours) && EndOf(peer, peers) &&
           ours.v6 == peers.v6;
}

}  // namespace

std::optional<TcpConnection> ConnectionOf(std::uintptr_t socket) {
    TcpConnection c;
    if (!EndsOf(static_cast<SOCKET>(socket), c.ours, c.peers)) return std::nullopt;
    return c;
}

std::vector<PeerUser> PeerUsersOf(const std::vector<TcpConnection>& connections) {
    std::vector<PeerUser> users(connections.size(), PeerUser::Unknown);
    if (connections.empty()) return users;
    if (UnderWine()) {
        // Wine's table of connections names no process for any socket (pid 0: Wine 8 does not
        // find the owners, and a Linux program's end has no Windows process at all), and takes
        // half a second a call to make. Linux's own table of sockets tells instead, as for the
        // Linux build: the peer's owner must be the owner of our own end, this process's Linux
        // user, the same for every connection: found once, then only the peers' rows are read for.
        thread_local std::optional<unsigned long> ownUid;
        std::vector<TcpOwners> owners = FindConnectionOwners(OpenWineTable, connections, ownUid.has_value());
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!ownUid && owners[i].ours) ownUid = owners[i].ours;
            if (ownUid && owners[i].peers) users[i] = *ownUid == *owners[i].peers ? PeerUser::Own : PeerUser::Other;
        }
        return users;
    }
    // Each table at most once for all the connections, kept between looks and grown as needed:
    // IPv4's, then IPv6's for IPv6 connections and dual-stack clients' IPv4 ones.
    thread_local std::vector<unsigned char> v4, v6;
    const std::vector<unsigned char> none;
    std::vector<std::size_t> rest;
    bool anyV4 = false;
    for (const TcpConnection& c : connections) anyV4 = anyV4 || !c.ours.v6;
    if (anyV4 && !ReadConnectionTable(AF_INET, v4)) v4.clear();
    for (std::size_t i = 0; i < connections.size(); ++i) {
        DWORD pid = 0;
        if (!connections[i].ours.v6 && PeerProcess(v4, none, connections[i].ours, connections[i].peers, pid))
            users[i] = ProcessPeerUser(pid);
        else
            rest.push_back(i);
    }
    if (rest.empty()) return users;
    if (!ReadConnectionTable(AF_INET6, v6)) v6.clear();
    for (std::size_t i : rest) {
        DWORD pid = 0;
        if (PeerProcess(v4, v6, connections[i].ours, connections[i].peers, pid)) users[i] = ProcessPeerUser(pid);
    }
    return users;
}

std::string PeerProgramOf(std::uintptr_t socket) {
    TcpEnd ours, peers;
    DWORD pid = 0;
    // Under Wine the table names no process (pid 0): the program is not told.
    std::vector<unsigned char> v4, v6;
    if (!EndsOf(static_cast<SOCKET>(socket), ours, peers) || !ReadConnectionTable(AF_INET, v4) ||
        !ReadConnectionTable(AF_INET6, v6) || !PeerProcess(v4, v6, ours, peers, pid) || pid == 0)
        return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return {};
    std::wstring path(32768, L'\0');
    DWORD units = static_cast<DWORD>(path.size());
    bool named = QueryFullProcessImageNameW(process, 0, &path[0], &units) != 0;
    CloseHandle(process);
    if (!named || units == 0) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    std::string program(bytes > 0 ? static_cast<std::size_t>(bytes) : 0, '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(units), &program[0], bytes, nullptr, nullptr);
    return program;
}

bool RunsAsSuperuser() { return false; }

}  // namespace kesto_cli
