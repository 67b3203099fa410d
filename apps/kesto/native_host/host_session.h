// kesto-native-host: the browser extension's transport over the bridge's read, its event
// stream and its policy, speaking native messaging on standard input and output.
#pragma once

namespace kesto_cli {

// Answers the extension's requests one at a time, in order, until the browser closes the
// input (0) or the host ends the session on a message it cannot take (1); the reader's events
// go out between answers while subscribed. argv as the browser passes it.
int RunNativeHost(int argc, const char* const* argv);

}  // namespace kesto_cli
