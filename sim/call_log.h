// The stand-ins' logs of calls: one line a call, bounded in size.
#pragma once

#include <string>

namespace kesto::sim {

// Appends one line; past 1 MiB the oldest lines are dropped.
void AppendLog(std::string& log, const std::string& line);

// Copies at most size - 1 bytes of text into buffer and zero-terminates the copy (nothing when
// buffer is null or size < 1); returns the text's full length.
int CopyLog(const std::string& text, char* buffer, int size);

}  // namespace kesto::sim
