// kesto-native-host: the native messaging host the browser extension talks to; the browser
// starts it (its manifest's path can carry no arguments) and ends it by closing its input.
#include "native_host/host_session.h"

int main(int argc, char** argv) { return kesto_cli::RunNativeHost(argc, argv); }
