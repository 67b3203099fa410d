// HMAC-SHA256 (RFC 2104 over FIPS 180-4), the trail's holder hash. Our own, on every target
// alike: kesto links no crypto library on any platform, and a cross build's system root need
// not carry one; RFC 4231's vectors test it.
#pragma once

#include <string>

namespace kesto_cli {

// The 32 bytes of HMAC-SHA256(key, message).
std::string HmacSha256(const std::string& key, const std::string& message);

}  // namespace kesto_cli
