// How the reads report a failure raised as an exception: a modal box, caption the module's
// name, text the failure's description cut to fit 255 bytes with its terminator.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace kesto {

// The box for the exception being handled; call only from inside a catch block. Inside a
// BoxesAfterUnlock scope of this thread it is shown when the scope ends, else at once.
void ReportCaughtFailure();

// Declared before an export's StateLock, so that the boxes its call reports are shown after
// the lock is released: other threads go on while a person reads one; this thread waits.
class BoxesAfterUnlock {
public:
    BoxesAfterUnlock();
    ~BoxesAfterUnlock();
    BoxesAfterUnlock(const BoxesAfterUnlock&) = delete;
    BoxesAfterUnlock& operator=(const BoxesAfterUnlock&) = delete;

private:
    friend void ReportCaughtFailure();
    std::vector<std::string> pending_;  // filled in the outermost scope only
};

namespace testing {
using MessageBoxFn = void (*)(const std::string& caption, const std::string& text);
// Routes the reads' boxes to fn (null: back to the platform's box).
void ReplaceMessageBox(MessageBoxFn fn);
}  // namespace testing

}  // namespace kesto
