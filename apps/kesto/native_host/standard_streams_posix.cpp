#include "native_host/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "system/platform.h"

namespace kesto_cli {

void PrepareMessageStreams() {}

long ReadStandardInput(char* buffer, std::size_t size) {
    for (;;) {
        if (StopRequested()) return -1;
        // A wait with a timeout: a stop signal taken by another thread does not end a read.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, 300);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

bool WriteStandardOutput(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kesto_cli
