#include "bridge/listening_port.h"

#include <winsock2.h>

namespace kesto_cli {

// SO_EXCLUSIVEADDRUSE: no other program can bind the port, not even with SO_REUSEADDR. That
// option is never set here: on Windows it would let another program take the port over.
void HoldListeningPort(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    using Exclusive = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(Exclusive(true), ec);
}

}  // namespace kesto_cli
