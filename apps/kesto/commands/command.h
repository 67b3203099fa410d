// The commands of kesto. Each writes its result to out and throws a Failure when it cannot.
#pragma once

#include <ostream>
#include <string>

#include "bridge/bridge_config.h"
#include "terminal/command_line.h"

namespace kesto_cli {

// What the library, the reader libraries and the readers look like from here; the report is
// written even when the library cannot be loaded (a Failure follows).
void RunDoctor(bool json, std::ostream& out);
void RunFind(bool usbOnly, bool json, std::ostream& out);
void RunSam(int port, bool json, std::ostream& out);
// The record goes to out even when only the photo failed (then a Failure follows).
void RunRead(const ReadOptions& options, std::ostream& out);
// Prints each event of WatchCards as one JSON line until a stop is asked for (exit 0) or the
// output cannot be written (a Failure with ExitStatus::Output and no message).
void RunWatch(const ReadOptions& options, int intervalMs, std::ostream& out);
void RunPhotoDecode(const std::string& wltPath, int port, std::ostream& out);
void RunPhotoConvert(const std::string& in, const std::string& outPath, std::ostream& out);
void RunPhotoBase64(const std::string& path, std::ostream& out);
void RunPhotoUnbase64(const std::string& textPath, std::ostream& out);
void RunRegister(bool unregister, std::ostream& out);
// Serves the browser bridge until SIGINT / SIGTERM; out gets the one "listening on" line.
void RunServe(const ServeOptions& options, std::ostream& out);

}  // namespace kesto_cli
