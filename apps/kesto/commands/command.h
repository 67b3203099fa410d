// How a command of kesto declares itself: its subcommand with its options, its usage line and
// its handler, side by side in the command's own file. The command line is assembled from them.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kesto_cli {

// What a command does: it writes its result to out and throws a Failure when it cannot.
using Action = std::function<void(std::ostream& out)>;

// The library loaded before the handler runs, so that a missing one is reported before any
// output; or left to the handler (doctor reports on the loading, serve offers its simulator first).
enum class Library { LoadFirst, HandlerLoads };

// What runs once the command line is accepted.
struct Handler {
    std::string name;  // as a failure names it: "read", "photo decode"; empty: nothing to run
    Library library = Library::LoadFirst;
    Action run;
};

// The reason a parsed command line is refused (its options do not fit together), or empty.
using OptionCheck = std::function<std::string()>;

// The commands as they declared themselves, keyed by their subcommand. Each handler's options
// live in state its closure owns, so the handler outlives the parser.
class CommandTable {
public:
    explicit CommandTable(CLI::App& program) : program_(program) {}
    // Only the commands whose names are among words get their options declared (declaring
    // every command's options was most of kesto's start); without words, all do.
    CommandTable(CLI::App& program, std::vector<std::string> words) : program_(program), words_(std::move(words)), all_(false) {}

    CLI::App& program() { return program_; }

    // A command under parent (null: the program's), with the usage line a refusal shows and
    // its handler (none: a group whose subcommands run, or help).
    CLI::App* Add(CLI::App* parent, const std::string& name, const std::string& description,
                  const std::string& usage, Action run = {}, Library library = Library::LoadFirst);
    // Run on the parsed command line of that command before its handler.
    void Check(const CLI::App* command, OptionCheck check);
    // The usage line of a command (the program's too), empty when it has none.
    void SetUsage(const CLI::App* command, const std::string& usage);
    std::string UsageOf(const CLI::App* command) const;
    // Whether the command line names this command, so that its options are wanted.
    bool Named(const CLI::App* command) const;

    // The handler of the command that was chosen, after its check; a refusal's reason in why.
    Handler Chosen(const CLI::App* command, std::string& why) const;

private:
    struct Entry {
        std::string usage;
        Handler handler;
        OptionCheck check;
    };
    CLI::App& program_;
    std::vector<std::string> words_;
    bool all_ = true;
    std::map<const CLI::App*, Entry> entries_;
};

// Adds every command of kesto to the table, in the order the help lists them.
void DeclareCommands(CommandTable& commands);

}  // namespace kesto_cli
