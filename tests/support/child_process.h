// This test program started again as a child process that runs one test, with variables added
// to its environment; for tests that need a second process.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kesto_test {

using Variables = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    // Starts the program running only the tests that filter names, with name=value set.
    ChildProcess(const std::string& filter, const std::string& name, const std::string& value);
    // The same with several variables and, on POSIX, under a wrapper command that runs the
    // program given after its own words (such as setpriv and its options), found on PATH.
    ChildProcess(const std::string& filter, const Variables& variables, const std::vector<std::string>& wrapper = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    bool Running();
    // The child's process id (that of the wrapper where there is one).
    unsigned long Id() const;
    // Ends the child at once, as kill -9 or the task manager does.
    void Kill();
    // Waits for the child's end: its exit status, -1 when it could not be told (or it was killed).
    int Wait();

private:
    void* handle_ = nullptr;  // Windows: the process handle
    long pid_ = -1;           // POSIX: the process id
    int status_ = -1;
    bool done_ = false;
};

}  // namespace kesto_test
