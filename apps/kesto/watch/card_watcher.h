// Waiting for cards: the reader polled, each placement read once, every change an event. The
// transports (kesto watch, the browser bridge) pass the events on in their own way.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/utc_time.h"
#include "reading/read_options.h"

namespace kesto_cli {

// Milliseconds between two polls of kesto watch, unless --interval says otherwise.
constexpr int kDefaultWatchIntervalMs = 300;

// One way of reading a placed card: its name goes with the placed event it gives.
struct PlacedRead {
    std::string name;
    // The card, read on the opened port with the card selected; a Failure when no record came.
    std::function<nlohmann::ordered_json(int port)> read;
};

struct WatchOptions {
    int port = 0;          // 0: find the reader, and find it again after it was lost
    int intervalMs = kDefaultWatchIntervalMs;
    ReadOptions read;      // how a placed card is read, unless placedReads is set
    // When set, the reads a card gets at the moment it is placed, one placed event each (the
    // bridge's clients each ask for their own); none: the placement is noted, with no event.
    std::function<std::vector<PlacedRead>()> placedReads;
    std::mutex* readerLock = nullptr;
};

// Polls the reader until stopRequested() is true; onEvent gets each event as a JSON object,
// {"event":"placed"|"removed"|"reader-lost"|"reader-back","time":"2026-12-23T21:59:29.123Z"[,"card":{...}]},
// and for a placed event the name of its read ("" with options.read).
// readerLock, when set, is held for each poll and read so another transport's read never interleaves.
using WatchEventHandler = std::function<void(const nlohmann::ordered_json& event, const std::string& readName)>;
void WatchCards(const WatchOptions& options, const WatchEventHandler& onEvent, const std::function<bool()>& stopRequested);

}  // namespace kesto_cli
