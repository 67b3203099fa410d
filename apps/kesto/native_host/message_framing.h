// The native messaging frames: a 32-bit length in the machine's byte order, then that many
// bytes of UTF-8 JSON, each way. No streams here, so that the tests drive it with any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kesto_cli {

// The largest message taken from the browser, and sent to it (Chromium's own bound on what a
// host sends): a longer one is refused before any of its body is read or allocated.
constexpr std::uint32_t kMaxMessageBytes = 1024 * 1024;

// Up to size bytes into buffer: how many came, 0 at the end of the input, -1 when the host is
// asked to stop (or the input fails).
using ByteSource = std::function<long(char* buffer, std::size_t size)>;

enum class Frame {
    Message,    // a whole message is in text
    Closed,     // the input ended between two messages: the browser is done
    CutPrefix,  // the input ended within a length
    CutBody,    // the input ended within a message
    TooLarge,   // the length is over kMaxMessageBytes (in declared)
    Stopped,    // the source said stop
};

// The next frame from source; text holds the message, declared its length as sent.
Frame ReadFrame(const ByteSource& source, std::string& text, std::uint32_t& declared);

// The message with its length before it.
std::string FrameBytes(const std::string& text);

}  // namespace kesto_cli
