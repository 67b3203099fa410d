// How the bridge holds its port, the one thing about its listening sockets that differs by
// platform (listening_port_posix.cpp, listening_port_win32.cpp).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace kesto_cli {

// Set on an open acceptor before it binds: a bridge that stops may listen again at once on the
// same port (the last run's connections in TIME_WAIT do not hold it), and no other program can
// bind the port while the bridge listens on it.
void HoldListeningPort(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace kesto_cli
