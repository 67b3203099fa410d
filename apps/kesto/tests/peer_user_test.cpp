// Who is at the other end of a connection: real loopback sockets of this process (the own user
// on every target), one reset before it is asked, one of a second uid on Linux; and the rows
// of Linux's socket table, which the Linux build and the Windows build under Wine both read.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "system/user_sid_win32.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bridge/peer_user.h"
#include "bridge/tcp_socket_table.h"
#include "support/test_paths.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using kesto_cli::PeerUser;

struct Listener {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    bool Open(const net::ip::address& address) {
        boost::system::error_code ec;
        acceptor.open(tcp::endpoint(address, 0).protocol(), ec);
        if (!ec) acceptor.bind(tcp::endpoint(address, 0), ec);
        if (!ec) acceptor.listen(8, ec);
        return !ec;
    }
    PeerUser Ask(tcp::socket& accepted) { return kesto_cli::PeerUserOf(static_cast<std::uintptr_t>(accepted.native_handle())); }
};

TEST(PeerUser, ThisProcessIsTheOwnUserOnBothLoopbacks) {
    for (const char* text : {"127.0.0.1", "::1"}) {
        Listener listener;
        if (!listener.Open(net::ip::make_address(text))) {
            EXPECT_STREQ(text, "::1") << "127.0.0.1 must be there";
            continue;  // a system without IPv6 loopback
        }
        tcp::socket client(listener.ioc);
        client.connect(listener.acceptor.local_endpoint());
        tcp::socket accepted = listener.acceptor.accept();
        EXPECT_EQ(listener.Ask(accepted), PeerUser::Own) << text;
    }
}

TEST(PeerUser, APeerThatResetItsConnectionIsNotOwn) {
    Listener listener;
    ASSERT_TRUE(listener.Open(net::ip::make_address("127.0.0.1")));
    tcp::socket client(listener.ioc);
    client.connect(listener.acceptor.local_endpoint());
    tcp::socket accepted = listener.acceptor.accept();
    client.set_option(net::socket_base::linger(true, 0));
    client.close();  // a reset: the peer's row is gone at once
    EXPECT_EQ(listener.Ask(accepted), PeerUser::Unknown);
}

// What every JVM and .NET program opens by default: a dual-stack IPv6 socket, connected to
// 127.0.0.1 as ::ffff:127.0.0.1. The bridge sees an IPv4 peer; the peer's socket is IPv6.
TEST(PeerUser, ADualStackClientOfTheOwnUserIsOwn) {
    Listener listener;
    ASSERT_TRUE(listener.Open(net::ip::make_address("127.0.0.1")));
    tcp::socket client(listener.ioc);
    boost::system::error_code ec;
    client.open(tcp::v6(), ec);
    if (!ec) client.set_option(net::ip::v6_only(false), ec);
    if (ec) GTEST_SKIP() << "no dual-stack IPv6 sockets here: " << ec.message();
    client.connect(tcp::endpoint(net::ip::make_address_v6(net::ip::v4_mapped, net::ip::make_address_v4("127.0.0.1")),
                                 listener.acceptor.local_endpoint().port()));
    tcp::socket accepted = listener.acceptor.accept();
    EXPECT_EQ(listener.Ask(accepted), PeerUser::Own);
}

// Many connections asked at once, as the bridge's lookups ask a burst of them, in one look:
// a reset one among them is told apart, and the answers keep their order.
TEST(PeerUser, ManyConnectionsAtOnceInOneLook) {
    Listener listener;
    ASSERT_TRUE(listener.Open(net::ip::make_address("127.0.0.1")));
    std::vector<tcp::socket> clients, accepted;
    std::vector<kesto_cli::TcpConnection> asked;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back(listener.ioc);
        clients.back().connect(listener.acceptor.local_endpoint());
        accepted.push_back(listener.acceptor.accept());
        auto connection = kesto_cli::ConnectionOf(static_cast<std::uintptr_t>(accepted.back().native_handle()));
        ASSERT_TRUE(connection);
        asked.push_back(*connection);
    }
    clients[3].set_option(net::socket_base::linger(true, 0));
    clients[3].close();
    std::vector<PeerUser> users = kesto_cli::PeerUsersOf(asked);
    ASSERT_EQ(users.size(), asked.size());
    for (std::size_t i = 0; i < users.size(); ++i) EXPECT_EQ(users[i], i == 3 ? PeerUser::Unknown : PeerUser::Own) << i;
#ifndef _WIN32
    // Linux's tables, read once for all of them, as where sock_diag is not allowed.
    std::vector<kesto_cli::TcpOwners> owners =
        kesto_cli::FindConnectionOwners([](const char* path) { return std::fopen(path, "re"); }, asked);
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (i == 3) {  // both ends' rows went with the reset
            EXPECT_FALSE(owners[i].peers);
            continue;
        }
        EXPECT_EQ(owners[i].ours, static_cast<unsigned long>(geteuid())) << i;
        EXPECT_EQ(owners[i].peers, static_cast<unsigned long>(geteuid())) << i;
    }
#endif
}

// A client that closed its socket (an orderly close, not a reset) before it is asked: its
// socket's remains show no owner, or root's, which must never pass for a root bridge's own.
TEST(PeerUser, AClientThatClosedItsSocketFirstIsNotOwn) {
    Listener listener;
    ASSERT_TRUE(listener.Open(net::ip::make_address("127.0.0.1")));
    tcp::socket client(listener.ioc);
    client.connect(listener.acceptor.local_endpoint());
    tcp::socket accepted = listener.acceptor.accept();
    client.close();
    char byte;
    boost::system::error_code ec;
    accepted.read_some(net::buffer(&byte, 1), ec);  // the end of the stream: the close has arrived
    EXPECT_EQ(ec, net::error::eof);
    EXPECT_NE(listener.Ask(accepted), PeerUser::Own);
}

#ifdef _WIN32
// Wine names no process in its table of connections, so the comparison of a peer process's
// user that Windows itself takes is tried here on this process, opened by its id.
TEST(PeerUser, AProcessOpenedByItsIdHasThisUserAndSystemIsAnother) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(process, nullptr);
    kesto_cli::SidBytes user = kesto_cli::ProcessUser(process);
    CloseHandle(process);
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(kesto_cli::SameSid(kesto_cli::OwnUser(), user.data()));
    unsigned char system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
    EXPECT_FALSE(kesto_cli::SameSid(kesto_cli::OwnUser(), system));
}
#else
TEST(PeerUser, ASecondUidIsAnother) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to connect as uid 65534";
    Listener listener;
    ASSERT_TRUE(listener.Open(net::ip::make_address("127.0.0.1")));
    unsigned short port = listener.acceptor.local_endpoint().port();
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after fork; it connects even when it could not change its
        // user (the parent then fails on the answer), so that the parent's accept returns.
        bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(3);
        char byte;
        close(done[1]);
        _exit(read(done[0], &byte, 1) == 0 && dropped ? 0 : 4);
    }
    close(done[0]);
    tcp::socket accepted = listener.acceptor.accept();
    EXPECT_EQ(listener.Ask(accepted), PeerUser::Other);
    close(done[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

// The rows of one connection 127.0.0.1:40000 <-> 127.0.0.1:24010 and ::1 likewise, as the
// kernel of a little-endian machine prints them, among rows that must not match; and a
// dual-stack client's row of an IPv4 connection.
TEST(TcpSocketTable, FindsBothEndsOwnersAndSkipsRowsWithoutOne) {
    const std::uint16_t one = 1;
    if (*reinterpret_cast<const unsigned char*>(&one) != 1) GTEST_SKIP() << "the rows are a little-endian kernel's";
    const char* v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:5DCA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0 100 0 0 10 0\n"
        "   1: 0100007F:9C40 0100007F:5DCA 06 00000000:00000000 03:00000fa0 00000000     0        0 0 3 0\n"
        "   2: 0100007F:9C40 0100007F:5DCA 01 00000000:00000000 00:00000000 00000000 65534        0 12 1 0 20 4 30 10 -1\n"
        "   3: 0100007F:5DCA 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 13 1 0 20 4 30 10 -1\n"
        "   4: 0100007F:9C41 0100007F:5DCA 01 00000000:00000000 00:00000000 00000000     7        0 14 1 0 20 4 30 10 -1\n"
        "   5: 0100007F:9C43 0100007F:5DCA 05 00000000:00000000 03:00000fa0 00000000     0        0 0 3 0\n";
    const char* v6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:5DCA 01 00000000:00000000 00:00000000 00000000  1001        0 15 1 0 20 4 30 10 -1\n"
        "   1: 00000000000000000000000001000000:5DCA 00000000000000000000000001000000:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 16 1 0 20 4 30 10 -1\n"
        "   2: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:5DCA 01 00000000:00000000 00:00000000 00000000  1002        0 17 1 0 20 4 30 10 -1\n";
    kesto_cli::TcpEnd bridge, client;
    const unsigned char loopback4[4] = {127, 0, 0, 1};
    std::memcpy(bridge.address, loopback4, 4);
    std::memcpy(client.address, loopback4, 4);
    bridge.port = 24010;
    client.port = 40000;
    kesto_test::ScratchDirectory scratch("tcp-table");
    auto owners = [&](const char* text, const kesto_cli::TcpEnd& ours, const kesto_cli::TcpEnd& peers) {
        kesto_test::WriteFile(scratch.File("table"), text);
        std::FILE* table = std::fopen(scratch.File("table").c_str(), "rb");
        kesto_cli::TcpOwners found = kesto_cli::FindTcpOwners(table, ours, peers);
        std::fclose(table);
        return found;
    };
    kesto_cli::TcpOwners found = owners(v4, bridge, client);
    EXPECT_EQ(found.ours, 1000u);
    EXPECT_EQ(found.peers, 65534u);  // not the TIME_WAIT or closed socket's 0 before it, nor port 40001's 7
    for (unsigned port : {40002u, 40003u}) {  // no row; a socket its process has closed, in FIN_WAIT2
        client.port = port;
        found = owners(v4, bridge, client);
        EXPECT_FALSE(found.ours) << port;
        EXPECT_FALSE(found.peers) << port;
    }

    bridge.v6 = client.v6 = true;
    std::memset(bridge.address, 0, 16);
    bridge.address[15] = 1;
    std::memcpy(client.address, bridge.address, 16);
    client.port = 40000;
    found = owners(v6, bridge, client);
    EXPECT_EQ(found.ours, 1000u);
    EXPECT_EQ(found.peers, 1001u);
    EXPECT_FALSE(owners(v4, bridge, client).peers) << "IPv4 rows are no IPv6 ends";

    // A dual-stack client's row of an IPv4 connection, found by the connection's IPv4 ends.
    kesto_cli::TcpEnd bridge4, client4;
    std::memcpy(bridge4.address, loopback4, 4);
    std::memcpy(client4.address, loopback4, 4);
    bridge4.port = 24010;
    client4.port = 40002;
    EXPECT_EQ(owners(v6, kesto_cli::MappedToV6(bridge4), kesto_cli::MappedToV6(client4)).peers, 1002u);

    // Several connections in one pass over the table, each with its own rows, in order.
    std::vector<kesto_cli::TcpConnection> asked;
    for (unsigned port : {40003u, 40000u, 40001u}) {
        client4.port = port;
        asked.push_back({bridge4, client4});
    }
    std::vector<kesto_cli::TcpOwners> many = kesto_cli::FindTcpOwners(std::string(v4), asked);
    ASSERT_EQ(many.size(), 3u);
    EXPECT_FALSE(many[0].ours || many[0].peers);
    EXPECT_EQ(many[1].ours, 1000u);
    EXPECT_EQ(many[1].peers, 65534u);
    EXPECT_FALSE(many[2].ours);
    EXPECT_EQ(many[2].peers, 7u);
}

}  // namespace
