// kesto: the command-line tool over KestoIDCardAPI. It uses the library only through its
// exports, as any application does.
#include <iostream>

#include "system/platform.h"
#include "terminal/run.h"

int main(int argc, char** argv) {
    kesto_cli::PrepareStandardOutput();
    return kesto_cli::Run(argc, argv, std::cout, std::cerr);
}
