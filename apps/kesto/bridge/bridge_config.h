// The bridge's settings: the command line's, with the allowed origins of a configuration file.
#pragma once

#include <string>
#include <vector>

namespace kesto_cli {

struct ServeOptions {
    int port = 24010;
    std::vector<std::string> allowOrigins;  // as given on the command line
    std::string configFile;                 // empty: none
    std::string tokenFile;                  // empty: DefaultTokenPath()
    bool debug = false;                     // log the card's fields (never the photo)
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

// The configuration file: {"allow_origins": ["https://counter.example", ...]}; any other key
// is refused, so that a misspelt setting is not silently ignored. A file that does not exist
// (nothing at all at its name) allows none: *missing is then set.
std::vector<std::string> ReadConfigOrigins(const std::string& path, bool* missing = nullptr);

// Every origin in canonical form; a Failure (usage) naming the first that is not an exact
// origin ("*", "null", a path or a pattern).
std::vector<std::string> CheckedOrigins(const std::vector<std::string>& given);

}  // namespace kesto_cli
