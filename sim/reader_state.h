// The one simulated reader: the card it serves, the ports it answers on, what tests forced,
// and the log of calls. Every access holds ReaderMutex().
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "call_log.h"
#include "card_fixture.h"
#include "reader_script.h"

namespace kesto::sim {

// Reader statuses. 0x90 and 0x9F are the reader's own; the failures are the simulator's.
constexpr int kStatusOk = 0x90;
constexpr int kStatusCardFound = 0x9F;
constexpr int kStatusNoReader = 0x01;         // no reader answers on the port
constexpr int kStatusPortNotOpen = 0x02;      // open flag 0 on a port not opened with SDT_OpenPort
constexpr int kStatusBadArgument = 0x21;      // null area, unsupported or mismatched rate, rate call on USB
constexpr int kStatusFileWrite = 0x22;        // a *ToFile variant cannot write one of its files
constexpr int kStatusReadFailed = 0x41;       // read with no card on the reader
constexpr int kStatusNoCard = 0x80;           // the card search found no card
constexpr int kStatusSelectFailed = 0x81;     // selection with no card on the reader
constexpr int kStatusNoAppendedMessage = 0x91;  // the card holds no appended message

constexpr std::size_t kTextAreaSize = 512;
constexpr std::size_t kPhotoAreaSize = 1024;
constexpr std::size_t kFingerprintAreaSize = 1024;

struct ReaderState {
    bool started = false;      // the default fixture has been tried
    bool loaded = false;       // a fixture is in force; without one no port answers
    CardData card;
    bool cardPresent = false;  // Sim_RemoveCard takes the card off the reader
    bool cardRead = false;     // the card on the reader was read since it was placed
    bool searchRepeats = true; // false: the search answers "no card" for a card already read
    bool plugged = true;       // unplugged, no port answers
    std::string lastError;
    std::set<int> openPorts;
    std::map<std::pair<std::string, int>, int> forcedStatus;  // (function, port or -1) -> status
    int forcedTextLength = -1;
    int forcedPhotoLength = -1;
    int forcedFingerprintLength = -1;
    bool rawText = false;
    std::array<unsigned char, kTextAreaSize> rawTextArea{};
    bool baudWrites = true;
    unsigned rate = kDefaultBaud;  // the serial line's present rate
    std::string log;
    ReaderScript script;
    std::size_t nextStep = 0;
    std::chrono::steady_clock::time_point scriptStart{};
    bool stepSeen = true;      // the last step's state has been seen by a search or an open
    bool searchStep = false;   // the last step is seen only by a card search (all but unplug)
};

std::mutex& ReaderMutex();

// The reader, started on first use (the default fixture loaded). Hold ReaderMutex().
ReaderState& Reader();

// KESTO_SIM_CARD when set and not empty, else sample-card/card.txt beside the library file.
std::string DefaultFixturePath();

// Puts the fixture at path on the reader; on failure the reader stays as it was and
// lastError says why. Hold ReaderMutex().
bool LoadFixture(ReaderState& reader, const std::string& path);

// Puts the card on the reader: the line rate is the card's, ports it does not serve are closed.
// Hold ReaderMutex().
void PutCard(ReaderState& reader, const CardData& card);

// Takes the card off the reader. Hold ReaderMutex().
void TakeCard(ReaderState& reader);

// Unplugs the reader (no port answers, open ports are closed) or plugs it back. Hold ReaderMutex().
void SetPlugged(ReaderState& reader, bool plugged);

// Runs the script at path from now on; on failure the reader stays as it was and lastError
// says why. Hold ReaderMutex().
bool StartScript(ReaderState& reader, const std::string& path);

// Called by the port open and the card search before they answer: applies the next step of the
// script once its time has come, but never before the last step's state was seen (an unplug by
// an open or a search, every other step by a search), so every state is seen however late the
// program polls. Hold ReaderMutex().
void AdvanceScript(ReaderState& reader, bool cardSearch);

// Everything back to the start, then the default fixture loaded. Hold ReaderMutex().
void ResetReader(ReaderState& reader);

}  // namespace kesto::sim
