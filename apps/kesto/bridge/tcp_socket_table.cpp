#include "bridge/tcp_socket_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kesto_cli {

namespace {

std::size_t Words(bool v6) { return v6 ? 4 : 1; }

// "0100007F:1F90": the kernel prints each 32-bit word of the address as the number it is in
// memory, so the word read back and stored natively gives the address's bytes again.
bool ParseEnd(const char* text, bool v6, TcpEnd& end) {
    std::size_t words = Words(v6);
    if (std::strlen(text) != words * 8 + 5 || text[words * 8] != ':') return false;
    for (std::size_t i = 0; i < words; ++i) {
        char word[9] = {};
        std::memcpy(word, text + i * 8, 8);
        char* stop = nullptr;
        std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(word, &stop, 16));
        if (*stop != '\0') return false;
        std::memcpy(end.address + i * 4, &value, 4);
    }
    char* stop = nullptr;
    end.port = static_cast<unsigned>(std::strtoul(text + words * 8 + 1, &stop, 16));
    end.v6 = v6;
    return *stop == '\0';
}

// The end as the kernel prints it, ParseEnd's input.
std::string EndText(const TcpEnd& end) {
    std::string text;
    char part[16];
    for (std::size_t i = 0; i < Words(end.v6); ++i) {
        std::uint32_t value;
        std::memcpy(&value, end.address + i * 4, 4);
        std::snprintf(part, sizeof part, "%08X", static_cast<unsigned>(value));
        text += part;
    }
    std::snprintf(part, sizeof part, ":%04X", end.port & 0xFFFFu);
    return text + part;
}

bool SameEnd(const TcpEnd& a, const TcpEnd& b) {
    return a.v6 == b.v6 && a.port == b.port && std::memcmp(a.address, b.address, a.v6 ? 16 : 4) == 0;
}

// The owner in one row whose local end is `from` and remote end `to`; none for another row or
// a socket no process holds.
std::optional<unsigned long> RowOwner(const std::string& line, const TcpEnd& from, const TcpEnd& to) {
    const unsigned kTimeWait = 0x06, kNewSynReceived = 0x0C;
    char local[48], remote[48];
    unsigned state = 0;
    unsigned long uid = 0, inode = 0;
    if (std::sscanf(line.c_str(), " %*s %47s %47s %x %*s %*s %*s %lu %*s %lu", local, remote, &state, &uid, &inode) != 5)
        return std::nullopt;
    TcpEnd rowFrom, rowTo;
    if (!ParseEnd(local, from.v6, rowFrom) || !ParseEnd(remote, from.v6, rowTo) || !SameEnd(rowFrom, from) ||
        !SameEnd(rowTo, to))
        return std::nullopt;
    if (state == kTimeWait || state == kNewSynReceived || inode == 0) return std::nullopt;
    return uid;
}

// The owner of the row from `from` to `to` in the table's text.
std::optional<unsigned long> FindRow(const std::string& table, const TcpEnd& from, const TcpEnd& to) {
    const std::string needle = " " + EndText(from) + " " + EndText(to) + " ";
    for (std::size_t at = table.find(needle); at != std::string::npos; at = table.find(needle, at + 1)) {
        std::size_t start = table.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        std::size_t end = table.find('\n', at);
        if (auto uid = RowOwner(table.substr(start, end == std::string::npos ? std::string::npos : end - start), from, to))
            return uid;
    }
    return std::nullopt;
}

}  // namespace

TcpEnd MappedToV6(const TcpEnd& v4) {
    TcpEnd v6;
    v6.v6 = true;
    v6.port = v4.port;
    v6.address[10] = v6.address[11] = 0xFF;
    std::memcpy(v6.address + 12, v4.address, 4);
    return v6;
}

TcpOwners FindTcpOwners(std::FILE* table, const TcpEnd& ours, const TcpEnd& peers) {
    // Unbuffered, so that each fread is one read of the chunk's size: the kernel makes the text
    // as it is read, and a page at a time costs a call for every 25 rows.
    std::setvbuf(table, nullptr, _IONBF, 0);
    std::string text;
    const std::size_t kChunk = 256 * 1024;
    for (std::size_t got = kChunk; got > 0;) {
        std::size_t at = text.size();
        text.resize(at + kChunk);
        got = std::fread(&text[at], 1, kChunk, table);
        text.resize(at + got);
    }
    return {FindRow(text, ours, peers), FindRow(text, peers, ours)};
}

TcpOwners FindConnectionOwners(OpenTcpTable open, const TcpEnd& ours, const TcpEnd& peers) {
    TcpOwners owners;
    if (std::FILE* table = open(ours.v6 ? "/proc/net/tcp6" : "/proc/net/tcp")) {
        owners = FindTcpOwners(table, ours, peers);
        std::fclose(table);
    }
    if (!ours.v6 && !owners.peers)
        if (std::FILE* table = open("/proc/net/tcp6")) {
            owners.peers = FindTcpOwners(table, MappedToV6(ours), MappedToV6(peers)).peers;
            std::fclose(table);
        }
    return owners;
}

}  // namespace kesto_cli
