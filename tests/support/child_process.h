// This test program started again as a child process that runs one test, with one variable
// added to its environment; for tests that need a second process.
#pragma once

#include <string>

namespace kesto_test {

class ChildProcess {
public:
    // Starts the program running only the tests that filter names, with name=value set.
    ChildProcess(const std::string& filter, const std::string& name, const std::string& value);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    bool Running();
    // Waits for the child's end: its exit status, -1 when it could not be told.
    int Wait();

private:
    void* handle_ = nullptr;  // Windows: the process handle
    long pid_ = -1;           // POSIX: the process id
    int status_ = -1;
    bool done_ = false;
};

}  // namespace kesto_test
