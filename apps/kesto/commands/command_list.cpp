// The commands of kesto, in the order the help lists them: a new command is its own file in
// commands/ and one line here.
#include "commands/command.h"

#define KESTO_COMMANDS(COMMAND) \
    COMMAND(Doctor)             \
    COMMAND(Find)               \
    COMMAND(Sam)                \
    COMMAND(Read)               \
    COMMAND(Watch)              \
    COMMAND(Photo)              \
    COMMAND(Serve)              \
    COMMAND(Audit)              \
    COMMAND(Register)

namespace kesto_cli {

// Each command's file defines its Declare function.
#define KESTO_DECLARE(NAME) void Declare##NAME(CommandTable& commands);
KESTO_COMMANDS(KESTO_DECLARE)
#undef KESTO_DECLARE

void DeclareCommands(CommandTable& commands) {
#define KESTO_ADD(NAME) Declare##NAME(commands);
    KESTO_COMMANDS(KESTO_ADD)
#undef KESTO_ADD
}

}  // namespace kesto_cli
