/*
 * Builds the text checks that CLI11 runs on an option's value while it parses. One accepts a
 * reader port and leaves the text alone, the other rewrites a name as its number. Both return an
 * empty string to accept and a message to refuse.
 */
#include "commands/option_kinds.h"

#include <cstdlib>

namespace kesto_cli {

CLI::Validator ReaderPortCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            long port = std::strtol(text.c_str(), &end, 10);
            // For "12x" strtol stops at the x, so *end is not the terminator and the text is
            // refused. Empty text would pass that test, hence its own.
            bool number = !text.empty() && end != nullptr && *end == '\0';
            if (number && IsReaderPort(port)) return {};
            return "port must be 1-16 (serial) or 1001-1016 (USB), not " + text;
        },
        "1-16|1001-1016");
}

CLI::Option* AddChoice(CLI::App* command, const std::string& name, int& value, const OptionNames& names,
                       const std::string& what) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : "|") + n.first;
    CLI::Validator choice(
        [names, list](std::string& text) -> std::string {
            for (const auto& n : names) {
                if (n.first == text) {
                    // The transform runs before CLI11 converts the text to int, so the number goes
                    // back as digits.
                    text = std::to_string(n.second);
                    return {};
                }
            }
            return "'" + text + "' is not one of " + list;
        },
        "");
    return command->add_option(name, value, what)->transform(choice)->type_name(list)->take_last();
}

}  // namespace kesto_cli
