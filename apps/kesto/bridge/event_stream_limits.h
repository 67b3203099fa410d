// The bounds the bridge puts on a WebSocket client of its event stream: the server's sessions
// and the fuzzer set them up alike.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/bridge_config.h"

namespace kesto_cli {

// The different read options the event stream's clients may ask for at once: each is one more
// read of every placed card, the reader held meanwhile.
constexpr int kEventReadSets = 4;

template <class Stream>
void LimitEventStream(boost::beast::websocket::stream<Stream>& ws, const BridgeLimits& limits) {
    namespace websocket = boost::beast::websocket;
    ws.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::server));
    ws.read_message_max(limits.messageBytes);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(boost::beast::http::field::server, "kesto-bridge"); }));
}

}  // namespace kesto_cli
