#include "reader_state.h"

#include <algorithm>
#include <cstdlib>

#include "module_dir.h"

namespace kesto::sim {

std::mutex& ReaderMutex() {
    static std::mutex mutex;
    return mutex;
}

ReaderState& Reader() {
    static ReaderState reader;
    if (!reader.started) ResetReader(reader);
    return reader;
}

std::string DefaultFixturePath() {
    const char* env = std::getenv("KESTO_SIM_CARD");
    if (env != nullptr && env[0] != '\0') return env;
    std::string dir = OwnLibraryDirectory();
    char sep = dir.empty() ? '/' : dir.back();
    return dir + "sample-card" + sep + "card.txt";
}

bool LoadFixture(ReaderState& reader, const std::string& path) {
    CardData card;
    std::string error;
    if (!LoadCardFixture(path, card, error)) {
        reader.lastError = error;
        return false;
    }
    reader.card = std::move(card);
    reader.loaded = true;
    reader.cardPresent = true;
    reader.rate = reader.card.baud;
    // Ports the new fixture does not serve are closed.
    for (auto it = reader.openPorts.begin(); it != reader.openPorts.end();) {
        const auto& ports = reader.card.ports;
        it = std::find(ports.begin(), ports.end(), *it) == ports.end() ? reader.openPorts.erase(it) : std::next(it);
    }
    return true;
}

void ResetReader(ReaderState& reader) {
    reader = ReaderState();
    reader.started = true;
    LoadFixture(reader, DefaultFixturePath());
}

}  // namespace kesto::sim
