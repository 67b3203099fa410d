/*
 * Runs the current test program again as a child process, limited to the tests a filter selects
 * and with extra environment variables. The constructor starts it, and the other methods poll,
 * kill or wait for it through the process handle on Windows or the process id elsewhere. An exit
 * status can be collected only once on POSIX, so the first call to see the end stores it and sets
 * a flag that later calls check first. Destruction waits too, so a child that never ends must be
 * killed before its object goes away.
 */
#include "support/child_process.h"

#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

#include "support/test_paths.h"

namespace kesto_test {

ChildProcess::ChildProcess(const std::string& filter, const std::string& name, const std::string& value)
    : ChildProcess(filter, Variables{{name, value}}) {}

ChildProcess::ChildProcess(const std::string& filter, const Variables& variables, const std::vector<std::string>& wrapper) {
    const std::string program = ProgramPath();
    const std::string filterArgument = "--gtest_filter=" + filter;
#ifdef _WIN32
    (void)wrapper;
    // The child inherits this process's environment, so the variables are set just for the start
    // and taken out again after it.
    for (const auto& v : variables) SetEnvironmentVariableA(v.first.c_str(), v.second.c_str());
    std::string commandLine = "\"" + program + "\" " + filterArgument;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        handle_ = info.hProcess;
    }
    for (const auto& v : variables) SetEnvironmentVariableA(v.first.c_str(), nullptr);
#else
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // The equals sign is part of the comparison: for PATH the five characters "PATH=" are
        // compared, so an entry such as PATHEXT=... is kept.
        for (const auto& v : variables) replaced |= entry.compare(0, v.first.size() + 1, v.first + "=") == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& v : variables) environment.push_back(v.first + "=" + v.second);
    std::vector<char*> envp;
    // These pointers lead into the strings of the vector, which must not change until the child
    // has been started.
    for (std::string& v : environment) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    // A cross build's program runs under its emulator, as ctest runs it: words split at '|'.
    std::vector<std::string> words = wrapper;
#ifdef KESTO_TEST_EMULATOR
    std::string emulator = KESTO_TEST_EMULATOR;
    // For "a|b" the words end at 1 and 3; the next start, 4, is past the size and ends the loop.
    // Empty words are dropped. The emulator follows the wrapper, which therefore runs it.
    for (std::size_t start = 0, end; start <= emulator.size(); start = end + 1) {
        end = emulator.find('|', start);
        if (end == std::string::npos) end = emulator.size();
        if (end > start) words.push_back(emulator.substr(start, end - start));
    }
#endif
    words.push_back(program);
    words.push_back(filterArgument);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The first word is searched for in PATH, so a wrapper or emulator can be given by name alone.
    // The id is stored only when the start succeeded.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
#endif
}

ChildProcess::~ChildProcess() { Wait(); }

bool ChildProcess::Started() const {
#ifdef _WIN32
    return handle_ != nullptr;
#else
    return pid_ > 0;
#endif
}

bool ChildProcess::Running() {
    if (!Started() || done_) return false;
#ifdef _WIN32
    return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
#else
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (r == 0) return true;
    // Asking has already collected the child if it ended, so its status must be kept now; Wait
    // could not get it again.
    done_ = true;
    status_ = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
#endif
}

unsigned long ChildProcess::Id() const {
#ifdef _WIN32
    return Started() ? GetProcessId(static_cast<HANDLE>(handle_)) : 0;
#else
    return Started() ? static_cast<unsigned long>(pid_) : 0;
#endif
}

// Only asks for the end and does not wait for it. Wait then gives 137 on Windows, but -1
// elsewhere, where death by a signal is not a normal exit.
void ChildProcess::Kill() {
    if (!Started() || done_) return;
#ifdef _WIN32
    TerminateProcess(static_cast<HANDLE>(handle_), 137);
#else
    kill(static_cast<pid_t>(pid_), SIGKILL);
#endif
}

int ChildProcess::Wait() {
    if (!Started() || done_) return status_;
    done_ = true;
#ifdef _WIN32
    DWORD code = 0;
    WaitForSingleObject(handle_, INFINITE);
    status_ = GetExitCodeProcess(handle_, &code) ? static_cast<int>(code) : -1;
    CloseHandle(handle_);
#else
    int status = 0;
    status_ = waitpid(static_cast<pid_t>(pid_), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return status_;
}

}  // namespace kesto_test
