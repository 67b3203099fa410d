// One HTTP connection to the bridge, from its accept to its close: requests in turn, each
// bounded in size and time, handed over to an event session on a WebSocket upgrade.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "bridge/bridge_state.h"

namespace kesto_cli {

// Serves a connection the listener accepted from a loopback address.
void StartHttpSession(boost::asio::ip::tcp::socket socket, BridgeState& bridge);

}  // namespace kesto_cli
