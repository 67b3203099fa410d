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

void PutCard(ReaderState& reader, const CardData& card) {
    reader.card = card;
    reader.loaded = true;
    reader.cardPresent = true;
    reader.cardRead = false;
    reader.rate = reader.card.baud;
    // Ports the new card's fixture does not serve are closed.
    for (auto it = reader.openPorts.begin(); it != reader.openPorts.end();) {
        const auto& ports = reader.card.ports;
        it = std::find(ports.begin(), ports.end(), *it) == ports.end() ? reader.openPorts.erase(it) : std::next(it);
    }
}

void TakeCard(ReaderState& reader) {
    reader.cardPresent = false;
    reader.cardRead = false;
}

void SetPlugged(ReaderState& reader, bool plugged) {
    reader.plugged = plugged;
    // A reader that was off announces the card on it afresh.
    reader.cardRead = false;
    if (!plugged) reader.openPorts.clear();
}

bool LoadFixture(ReaderState& reader, const std::string& path) {
    CardData card;
    std::string error;
    if (!LoadCardFixture(path, card, error)) {
        reader.lastError = error;
        return false;
    }
    PutCard(reader, card);
    return true;
}

bool StartScript(ReaderState& reader, const std::string& path) {
    ReaderScript script;
    std::string error;
    if (!LoadReaderScript(path, script, error)) {
        reader.lastError = error;
        return false;
    }
    reader.script = std::move(script);
    reader.searchRepeats = reader.script.searchRepeats;
    reader.nextStep = 0;
    reader.scriptStart = std::chrono::steady_clock::now();
    reader.stepSeen = true;
    reader.searchStep = false;
    return true;
}

void AdvanceScript(ReaderState& reader, bool cardSearch) {
    const auto& steps = reader.script.steps;
    if (reader.stepSeen && reader.nextStep < steps.size()) {
        auto elapsed = std::chrono::steady_clock::now() - reader.scriptStart;
        const ScriptStep& step = steps[reader.nextStep];
        if (elapsed >= std::chrono::milliseconds(step.atMs)) {
            ++reader.nextStep;
            switch (step.action) {
                case ScriptAction::Place: PutCard(reader, step.card); break;
                case ScriptAction::Remove: TakeCard(reader); break;
                case ScriptAction::Unplug: SetPlugged(reader, false); break;
                case ScriptAction::Plug: SetPlugged(reader, true); break;
            }
            // Only a search tells whether a card is on: a reader plugged back with its card still
            // on is a state of its own that a poller must meet before the next step.
            reader.searchStep = step.action != ScriptAction::Unplug;
            reader.stepSeen = false;
        }
    }
    // No search sees a card on an unplugged reader: its steps count as seen at once.
    if (!reader.searchStep || cardSearch || !reader.plugged) reader.stepSeen = true;
}

void ResetReader(ReaderState& reader) {
    reader = ReaderState();
    reader.started = true;
    if (!LoadFixture(reader, DefaultFixturePath())) return;
    const char* script = std::getenv("KESTO_SIM_SCRIPT");
    // A script that cannot run leaves no reader, as a fixture that cannot load does.
    if (script != nullptr && script[0] != '\0' && !StartScript(reader, script)) reader.loaded = false;
}

}  // namespace kesto::sim
