// The exit statuses of kesto and the failure that carries one to the top. The table of docs/kesto.md
// lists the same values; keep the two in step.
#pragma once

#include <stdexcept>
#include <string>

namespace kesto_cli {

enum class ExitStatus : int {
    Ok = 0,
    NoReader = 1,       // discovery found no reader
    Usage = 2,          // unknown command or option, or a bad value: no library call was made
    Reader = 3,         // the port cannot be opened, or the security module does not answer
    NoCard = 4,         // no card was found on the reader, or it could not be selected
    ReadFailed = 5,     // the read returned the reader's status: nothing was printed
    Photo = 6,          // the card was read and printed, but its photo or fingerprint file could not be produced
    FileOperation = 7,  // a conversion, the photo directory or (un)registration failed; an input file is unreadable
    Output = 8,         // the output could not be written, or the tool ran out of memory
    Library = 9,        // KestoIDCardAPI or a reader library it needs cannot be loaded
};

// A failure that ends the command: a one-line message and the exit status it gives.
class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

// "reader status 0x80": a reader status in hex.
std::string ReaderStatusText(int status);
// A library result as it is reported: in hex when positive (a reader status or a COM result),
// in decimal when negative (the library's own codes).
std::string ResultText(int result);

}  // namespace kesto_cli
