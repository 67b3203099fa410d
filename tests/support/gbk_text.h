// Expected values for tests: UTF-8 source text turned into GBK bytes and into UCS-2LE units.
#pragma once

#include <string>

namespace kesto_test {

// The GBK (code page 936) bytes of a UTF-8 text, by the system's own converter.
std::string Gbk(const std::string& utf8);

// The UCS-2LE bytes of a UTF-8 text of the Basic Multilingual Plane, no terminator.
std::string Ucs2(const std::string& utf8);

}  // namespace kesto_test
