// The card fixture: a UTF-8 text file, one "key = value" a line, that describes the card the
// simulated reader serves and the ports it answers on (format in sim/README.md).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "photo_codec.h"

namespace kesto::sim {

constexpr std::size_t kCardTextSize = 256;    // the card's text block, UCS-2LE
constexpr std::size_t kFingerprintSize = 1024;
constexpr std::size_t kAppendedMessageSize = 70;  // one appended address, 35 UCS-2 characters
constexpr unsigned kDefaultBaud = 115200;

struct CardData {
    std::array<unsigned char, kCardTextSize> text{};
    CompressedPhoto photo{};
    std::vector<unsigned char> fingerprint;       // 0 (none) to 1024 bytes
    std::vector<unsigned char> appendedMessage;   // empty, or kAppendedMessageSize bytes
    std::vector<int> ports;                       // where the reader answers
    std::array<unsigned char, 16> samId{};
    unsigned baud = kDefaultBaud;
};

// True for the rates a serial reader line can be set to.
bool IsSupportedBaud(unsigned baud);

// Reads and checks the fixture at path. On any fault (unreadable file, unknown key, missing
// field, bad value, text too long for its place) returns false, leaves card untouched and puts
// into error a message that names the fixture, the line and the field.
bool LoadCardFixture(const std::string& path, CardData& card, std::string& error);

}  // namespace kesto::sim
