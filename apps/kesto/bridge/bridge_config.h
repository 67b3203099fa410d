// The bridge's settings: the command line's, with the policy of its layers (policy/bridge_policy.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kesto_cli {

struct ServeOptions {
    int port = 24010;
    std::vector<std::string> allowOrigins;  // as given on the command line
    std::string configFile;                 // empty: none
    std::string tokenFile;                  // empty: DefaultTokenPath()
    bool debug = false;                     // log each read's shape: type, keys, sizes (never a value)
    bool demo = false;                      // serve the counter page, its origin allowed
};

// The bounds of one bridge; the tests and the benchmark may narrow them.
struct BridgeLimits {
    std::size_t headerBytes = 8 * 1024;     // with a chunked body's sizes, extensions and trailers
    std::size_t bodyBytes = 16 * 1024;
    std::size_t messageBytes = 16 * 1024;  // a WebSocket message from a client
    int connections = 64;                   // of senders that passed the checks
    int uncheckedConnections = 64;          // not yet checked: waiting for a first header, or closing
    int headerSeconds = 5;                  // to receive a whole header
    int requestSeconds = 10;                // to receive a request's body once its header is in
    int idleSeconds = 30;                   // a keep-alive connection with no request
};

}  // namespace kesto_cli
