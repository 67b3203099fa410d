/*
 * Keeps a usage line, a handler and an optional check for each subcommand, keyed by its CLI::App
 * pointer. Add stores a whole new entry, so Check has to follow it; once the command line is
 * parsed, Chosen runs the check and returns either the handler or a reason.
 */
#include "commands/command.h"

#include <algorithm>

#include <utility>

namespace kesto_cli {

CLI::App* CommandTable::Add(CLI::App* parent, const std::string& name, const std::string& description,
                            const std::string& usage, Action run, Library library) {
    CLI::App* at = parent != nullptr ? parent : &program_;
    CLI::App* command = at->add_subcommand(name, description);
    Handler handler;
    // A nested command carries its parent's name: decode under photo becomes "photo decode".
    if (run) handler = {at == &program_ ? name : at->get_name() + " " + name, library, std::move(run)};
    entries_[command] = {usage, std::move(handler), {}};
    return command;
}

bool CommandTable::Named(const CLI::App* command) const {
    return all_ || std::find(words_.begin(), words_.end(), command->get_name()) != words_.end();
}

void CommandTable::Check(const CLI::App* command, OptionCheck check) { entries_[command].check = std::move(check); }

void CommandTable::SetUsage(const CLI::App* command, const std::string& usage) { entries_[command].usage = usage; }

std::string CommandTable::UsageOf(const CLI::App* command) const {
    auto entry = entries_.find(command);
    return entry == entries_.end() ? std::string() : entry->second.usage;
}

Handler CommandTable::Chosen(const CLI::App* command, std::string& why) const {
    auto entry = entries_.find(command);
    if (entry == entries_.end()) return {};
    if (entry->second.check) why = entry->second.check();
    // Text already in why on entry also holds the handler back, even without a check.
    return why.empty() ? entry->second.handler : Handler{};
}

}  // namespace kesto_cli
