#include "identity/failure_report.h"

#include <atomic>
#include <ios>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace kesto {

namespace {

constexpr std::size_t kDescriptionBytes = 255;
// "内存不足。" in GBK.
const char* const kOutOfMemoryText = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA1\xA3";

std::atomic<testing::MessageBoxFn> g_box{nullptr};

// The outermost scope open on this thread, which holds the texts to show; a plain pointer, as a
// thread_local with a destructor would keep the library from ever being unloaded.
thread_local BoxesAfterUnlock* t_outermost = nullptr;

void Show(const std::string& text) {
    testing::MessageBoxFn box = g_box.load();
    (box != nullptr ? box : platform::ShowMessageBox)(platform::ModuleName(), text);
}

// The three kinds a read catches, in this order; anything else is described as unknown.
std::string DescribeCurrentFailure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kOutOfMemoryText;
    } catch (const std::ios_base::failure& e) {
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

void ReportCaughtFailure() {
    std::string text = DescribeCurrentFailure();
    if (text.size() > kDescriptionBytes - 1) text.resize(kDescriptionBytes - 1);
    if (t_outermost != nullptr) t_outermost->pending_.push_back(std::move(text));
    else Show(text);
}

BoxesAfterUnlock::BoxesAfterUnlock() {
    if (t_outermost == nullptr) t_outermost = this;
}

BoxesAfterUnlock::~BoxesAfterUnlock() {
    if (t_outermost != this) return;
    t_outermost = nullptr;
    try {
        for (const std::string& text : pending_) Show(text);
    } catch (...) {
    }
}

namespace testing {
void ReplaceMessageBox(MessageBoxFn fn) { g_box.store(fn); }
}  // namespace testing

}  // namespace kesto
