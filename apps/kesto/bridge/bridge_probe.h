// Whether a bridge listens on this machine's loopback port, as kesto doctor reports it.
#pragma once

namespace kesto_cli {

// True when 127.0.0.1:port answers a request that carries no token with the bridge's own
// refusal (a JSON body with "code" and "reader_status") within two seconds: a bridge, of
// this user or another, is running there. Anything else there, or nothing, is false.
bool BridgeAnswers(int port);

}  // namespace kesto_cli
