#include "terminal/command_line.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "output/exit_status.h"
#include "system/platform.h"

namespace kesto_cli {

namespace {

// The main help's last sections, laid out as those above them, so that the manual page is made
// from them alike.
const char* const kHelpFooter =
    "Exit status:\n"
    "  0                           success\n"
    "  1                           no reader found\n"
    "  2                           the command line was refused; no library call was made\n"
    "  3                           the reader failed: its port cannot be opened, or the security module does not answer\n"
    "  4                           no card on the reader, or it could not be selected\n"
    "  5                           the read failed; nothing was printed\n"
    "  6                           the card was read and printed, but its photo was not produced\n"
    "  7                           a file operation failed: the photo folder, a conversion, a file that cannot be read\n"
    "  8                           the output could not be written, or kesto ran out of memory\n"
    "  9                           the library cannot be loaded (on Windows also a reader library it needs)\n"
    "\n"
    "Environment:\n"
    "  KESTO_READER_LIBRARY_DIR    Linux: an absolute folder with the reader's libraries, tried after the loader's path and KestoIDCardAPI/reader beside the library\n"
    "  KESTO_SIM_CARD              the simulator's card file (default: sample-card/card.txt beside the simulator)\n";

// The program with every command declared; help is the command line's own.
struct Program {
    CLI::App app{"kesto: reads second-generation resident identity cards through KestoIDCardAPI", "kesto"};
    CommandTable commands;
    CLI::App* help = nullptr;
    std::string helpTopic;

    Program(int argc, const char* const* argv) : commands(app, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)) {
        app.require_subcommand(1);
        app.set_version_flag("--version", std::string("kesto ") + KESTO_TOOL_VERSION, "print kesto's version and exit");
        commands.SetUsage(&app, "usage: kesto help|doctor|find|sam|read|watch|photo|serve" +
                                    std::string(SelfRegistrationAvailable() ? "|register|unregister" : "") +
                                    " [options]   (kesto COMMAND --help)");
        help = commands.Add(nullptr, "help", "this help, or a command's (kesto help COMMAND)", "usage: kesto help [COMMAND]");
        help->add_option("COMMAND", helpTopic, "the command");
        DeclareCommands(commands);
        app.footer(kHelpFooter);  // set after the commands, which would take it over
    }

    // The deepest command named so far: its usage line goes under a refusal.
    const CLI::App* Innermost() const {
        const CLI::App* at = &app;
        for (;;) {
            auto chosen = at->get_subcommands();
            if (chosen.empty()) return at;
            at = chosen.front();
        }
    }

    Failure Refuse(const std::string& why) const {
        const CLI::App* at = Innermost();
        std::string name = at == &app ? "kesto" : "kesto " + at->get_name();
        if (at->get_parent() != nullptr && at->get_parent() != &app)
            name = "kesto " + at->get_parent()->get_name() + " " + at->get_name();
        return Failure(ExitStatus::Usage, name + ": " + why + "\n" + commands.UsageOf(at));
    }

    // Parses argv; false when help or the version was asked for and has been written to out.
    bool Parse(int argc, const char* const* argv, std::ostream& out) {
        try {
            app.parse(argc, argv);
            return true;
        } catch (const CLI::CallForHelp& e) {
            app.exit(e, out, out);
        } catch (const CLI::CallForAllHelp& e) {
            app.exit(e, out, out);
        } catch (const CLI::CallForVersion& e) {
            app.exit(e, out, out);
        } catch (const CLI::ParseError& e) {
            // At the top level a word that is no command is named as such.
            if (Innermost() == &app && argc > 1 && argv[1][0] != '-') throw Refuse("unknown command '" + std::string(argv[1]) + "'");
            if (Innermost() == &app && argc == 1) throw Refuse("no command given");
            throw Refuse(e.what());
        }
        return false;
    }

    // kesto help [COMMAND]: the program's help or the command's, to out.
    void WriteHelp(std::ostream& out) {
        if (helpTopic.empty()) {
            app.clear();  // help() shows the chosen command's help, and help was chosen
            out << app.help();
            return;
        }
        const CLI::App* topic = nullptr;
        try {
            topic = app.get_subcommand(helpTopic);
        } catch (const CLI::OptionNotFound&) {
        }
        if (topic == nullptr || topic == help) throw Refuse("unknown command '" + helpTopic + "'");
        out << topic->help("kesto");  // named as `kesto COMMAND --help` names it
    }
};

}  // namespace

Handler ParseCommandLine(int argc, const char* const* argv, std::ostream& out) {
    Program program(argc, argv);
    if (!program.Parse(argc, argv, out)) return {};
    if (program.help->parsed()) {
        program.WriteHelp(out);
        return {};
    }
    std::string why;
    Handler chosen = program.commands.Chosen(program.Innermost(), why);
    if (!why.empty()) throw program.Refuse(why);
    return chosen;
}

}  // namespace kesto_cli
