// The kinds of option several commands take: a reader port, a value given by name.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "reading/read_options.h"

namespace kesto_cli {

// 1-16 (serial) or 1001-1016 (USB); anything else is refused with the range.
CLI::Validator ReaderPortCheck();

// A value given by name, turned into the setter's number; anything else is refused by name.
CLI::Option* AddChoice(CLI::App* command, const std::string& name, int& value, const OptionNames& names,
                       const std::string& what);

}  // namespace kesto_cli
