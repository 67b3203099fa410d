// How the reads report a failure raised as an exception: a modal box, caption the module's
// name, text the failure's description cut to fit 255 bytes with its terminator.
#pragma once

#include <exception>
#include <string>

namespace kesto {

// Shows the box for the exception being handled; call only from inside a catch block.
void ReportCaughtFailure();

namespace testing {
using MessageBoxFn = void (*)(const std::string& caption, const std::string& text);
// Routes the reads' boxes to fn (null: back to the platform's box).
void ReplaceMessageBox(MessageBoxFn fn);
}  // namespace testing

}  // namespace kesto
