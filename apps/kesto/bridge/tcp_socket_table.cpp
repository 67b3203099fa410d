#include "bridge/tcp_socket_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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

// "local remote": where a row's two ends are in its line, and how long they are together.
std::string_view RowEnds(std::string_view line, bool v6) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::size_t from = line.find_first_not_of(' ', colon + 1);
    std::size_t size = 2 * (Words(v6) * 8 + 5) + 1;
    if (from == std::string_view::npos || line.size() < from + size) return {};
    return line.substr(from, size);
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

namespace {

// The connections' rows looked for, row by row: each row's two ends are looked up among the
// connections' (hashed), and only a row that is one of them is parsed.
class RowSearch {
public:
    RowSearch(const std::vector<TcpConnection>& connections, bool peersOnly)
        : connections_(connections), owners_(connections.size()), missing_((peersOnly ? 1 : 2) * connections.size()) {
        keys_.reserve(2 * connections.size());
        for (const TcpConnection& c : connections) {
            keys_.push_back(EndText(c.ours) + " " + EndText(c.peers));  // the row of our end
            keys_.push_back(EndText(c.peers) + " " + EndText(c.ours));  // and of the peer's
        }
        for (std::size_t i = peersOnly ? 1 : 0; i < keys_.size(); i += peersOnly ? 2 : 1) wanted_.emplace(keys_[i], i);
        v6_ = !connections.empty() && connections.front().ours.v6;
    }
    // Whole lines of the table; returns how much of text they took.
    std::size_t Scan(std::string_view text) {
        std::size_t start = 0;
        for (std::size_t end; missing_ > 0 && (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
            Row(text.substr(start, end - start));
        return start;
    }
    void Row(std::string_view line) {
        auto [first, last] = wanted_.equal_range(RowEnds(line, v6_));
        for (auto it = first; it != last; ++it) {
            std::size_t c = it->second / 2;
            bool ours = it->second % 2 == 0;
            std::optional<unsigned long>& owner = ours ? owners_[c].ours : owners_[c].peers;
            if (owner) continue;
            const TcpConnection& conn = connections_[c];
            owner = ours ? RowOwner(std::string(line), conn.ours, conn.peers) : RowOwner(std::string(line), conn.peers, conn.ours);
            if (owner) --missing_;
        }
    }
    bool Done() const { return missing_ == 0; }
    std::vector<TcpOwners>& owners() { return owners_; }

private:
    const std::vector<TcpConnection>& connections_;
    std::vector<TcpOwners> owners_;
    std::vector<std::string> keys_;
    std::unordered_multimap<std::string_view, std::size_t> wanted_;  // 2 * connection, + 1 for the peer's row
    std::size_t missing_;
    bool v6_ = false;
};

}  // namespace

std::vector<TcpOwners> FindTcpOwners(const std::string& table, const std::vector<TcpConnection>& connections) {
    RowSearch search(connections, false);
    std::size_t used = search.Scan(table);
    if (!search.Done() && used < table.size()) search.Row(std::string_view(table).substr(used));  // a last line without '\n'
    return std::move(search.owners());
}

std::vector<TcpOwners> FindTcpOwners(std::FILE* table, const std::vector<TcpConnection>& connections, bool peersOnly) {
    // Unbuffered, so that each fread is one read of the chunk's size: the kernel makes the text
    // as it is read, and a page at a time costs a call for every 25 rows.
    std::setvbuf(table, nullptr, _IONBF, 0);
    RowSearch search(connections, peersOnly);
    std::string text;
    const std::size_t kChunk = 256 * 1024;
    for (std::size_t got = kChunk; got > 0 && !search.Done();) {
        std::size_t at = text.size();
        text.resize(at + kChunk);
        got = std::fread(&text[at], 1, kChunk, table);
        text.resize(at + got);
        text.erase(0, search.Scan(text));
    }
    if (!search.Done() && !text.empty()) search.Row(text);  // a last line without '\n'
    return std::move(search.owners());
}

TcpOwners FindTcpOwners(std::FILE* table, const TcpEnd& ours, const TcpEnd& peers) {
    return FindTcpOwners(table, {TcpConnection{ours, peers}}).front();
}

std::vector<TcpOwners> FindConnectionOwners(OpenTcpTable open, const std::vector<TcpConnection>& connections,
                                            bool peersOnly) {
    std::vector<TcpOwners> owners(connections.size());
    // The connections looked for in one table: (which, IPv4-mapped); a mapped one's peer only.
    auto look = [&](const char* path, const std::vector<std::pair<std::size_t, bool>>& which) {
        if (which.empty()) return;
        std::vector<TcpConnection> v4, v6;  // a table's rows are of one width, its connections of one kind
        for (auto [i, mapped] : which)
            (mapped || connections[i].ours.v6 ? v6 : v4)
                .push_back(mapped ? TcpConnection{MappedToV6(connections[i].ours), MappedToV6(connections[i].peers)}
                                  : connections[i]);
        std::FILE* table = open(path);
        if (table == nullptr) return;
        bool allMapped = true;  // of whose the peer's row alone is in this table
        for (auto [i, mapped] : which) allMapped = allMapped && mapped;
        std::vector<TcpOwners> found = FindTcpOwners(table, v4.empty() ? v6 : v4, peersOnly || allMapped);
        std::fclose(table);
        for (std::size_t k = 0; k < which.size(); ++k) {
            auto [i, mapped] = which[k];
            if (mapped) owners[i].peers = found[k].peers;
            else owners[i] = found[k];
        }
    };
    std::vector<std::pair<std::size_t, bool>> v4, v6;
    for (std::size_t i = 0; i < connections.size(); ++i) (connections[i].ours.v6 ? v6 : v4).push_back({i, false});
    look("/proc/net/tcp", v4);
    for (auto [i, mapped] : v4)
        if (!owners[i].peers) v6.push_back({i, true});
    look("/proc/net/tcp6", v6);
    return owners;
}

}  // namespace kesto_cli
