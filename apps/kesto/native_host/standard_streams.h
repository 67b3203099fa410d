// The host's standard input and output as the browser gives them: raw bytes, no text mode.
// One implementation per platform (standard_streams_posix.cpp, standard_streams_win32.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace kesto_cli {

// Switches both streams to binary (Windows would otherwise turn \n into \r\n).
void PrepareMessageStreams();

// Up to size bytes of standard input: how many came, 0 at its end, -1 when StopRequested()
// became true while waiting (POSIX: seen within a third of a second) or the input failed.
long ReadStandardInput(char* buffer, std::size_t size);

// All of bytes to standard output; false when the browser no longer reads it.
bool WriteStandardOutput(const std::string& bytes);

}  // namespace kesto_cli
