#include "bridge/listening_port.h"

namespace kesto_cli {

// SO_REUSEADDR: on Linux it lets a bind pass connections in TIME_WAIT, never a second listener.
void HoldListeningPort(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

}  // namespace kesto_cli
