// The commands of kesto. Each writes its result to out and throws a Failure when it cannot.
#pragma once

#include <ostream>
#include <string>

#include "command_line.h"

namespace kesto_cli {

// What the library, the reader libraries and the readers look like from here; the report is
// written even when the library cannot be loaded (a Failure follows).
void RunDoctor(bool json, std::ostream& out);
void RunFind(bool usbOnly, bool json, std::ostream& out);
void RunSam(int port, bool json, std::ostream& out);
// The record goes to out even when only the photo failed (then a Failure follows).
void RunRead(const ReadOptions& options, std::ostream& out);
void RunPhotoDecode(const std::string& wltPath, int port, std::ostream& out);
void RunPhotoConvert(const std::string& in, const std::string& outPath, std::ostream& out);
void RunPhotoBase64(const std::string& path, std::ostream& out);
void RunPhotoUnbase64(const std::string& textPath, std::ostream& out);
void RunRegister(bool unregister, std::ostream& out);

}  // namespace kesto_cli
