#include "native_host/message_framing.h"

#include <cstring>

namespace kesto_cli {

namespace {

// Fills size bytes from source: how many it got before the end (or -1 on stop).
long ReadFully(const ByteSource& source, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        long n = source(buffer + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

}  // namespace

Frame ReadFrame(const ByteSource& source, std::string& text, std::uint32_t& declared) {
    text.clear();
    declared = 0;
    char prefix[sizeof declared];
    long got = ReadFully(source, prefix, sizeof prefix);
    if (got < 0) return Frame::Stopped;
    if (got == 0) return Frame::Closed;
    if (got < static_cast<long>(sizeof prefix)) return Frame::CutPrefix;
    std::memcpy(&declared, prefix, sizeof declared);  // the machine's own byte order
    if (declared > kMaxMessageBytes) return Frame::TooLarge;
    text.resize(declared);
    got = ReadFully(source, &text[0], declared);
    if (got < 0) return Frame::Stopped;
    if (got < static_cast<long>(declared)) {
        text.clear();
        return Frame::CutBody;
    }
    return Frame::Message;
}

std::string FrameBytes(const std::string& text) {
    auto length = static_cast<std::uint32_t>(text.size());
    std::string bytes(sizeof length, '\0');
    std::memcpy(&bytes[0], &length, sizeof length);
    return bytes + text;
}

}  // namespace kesto_cli
