#include "bridge/tcp_socket_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kesto_cli {

namespace {

// "0100007F:1F90": the kernel prints each 32-bit word of the address as the number it is in
// memory, so the word read back and stored natively gives the address's bytes again.
bool ParseEnd(const char* text, bool v6, TcpEnd& end) {
    std::size_t words = v6 ? 4 : 1;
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

bool SameEnd(const TcpEnd& a, const TcpEnd& b) {
    return a.v6 == b.v6 && a.port == b.port && std::memcmp(a.address, b.address, a.v6 ? 16 : 4) == 0;
}

}  // namespace

TcpOwners FindTcpOwners(std::FILE* table, const TcpEnd& ours, const TcpEnd& peers) {
    TcpOwners owners;
    const unsigned kTimeWait = 0x06, kNewSynReceived = 0x0C;
    // A row is about 150 bytes; a longer one (there is none) would be cut and match nothing.
    char line[512];
    while (std::fgets(line, sizeof line, table) != nullptr) {
        char local[48], remote[48];
        unsigned state = 0;
        unsigned long uid = 0;
        if (std::sscanf(line, " %*s %47s %47s %x %*s %*s %*s %lu", local, remote, &state, &uid) != 4) continue;
        TcpEnd from, to;
        if (!ParseEnd(local, ours.v6, from) || !ParseEnd(remote, ours.v6, to)) continue;
        if (state == kTimeWait || state == kNewSynReceived) continue;
        if (SameEnd(from, ours) && SameEnd(to, peers)) owners.ours = uid;
        if (SameEnd(from, peers) && SameEnd(to, ours)) owners.peers = uid;
        if (owners.ours && owners.peers) break;
    }
    return owners;
}

}  // namespace kesto_cli
