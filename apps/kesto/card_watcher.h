// Waiting for cards: the reader polled, each placement read once, every change an event. The
// transports (kesto watch, the browser bridge) pass the events on in their own way.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "command_line.h"

namespace kesto_cli {

struct WatchOptions {
    int port = 0;          // 0: find the reader, and find it again after it was lost
    int intervalMs = kDefaultWatchIntervalMs;
    ReadOptions read;      // how a placed card is read
    std::mutex* readerLock = nullptr;
};

// Polls the reader until stopRequested() is true; onEvent gets each event as a JSON object:
// {"event":"placed"|"removed"|"reader-lost"|"reader-back","time":"2026-12-23T21:59:29.123Z"[,"card":{...}]}.
// readerLock, when set, is held for each poll and read so another transport's read never interleaves.
void WatchCards(const WatchOptions& options, const std::function<void(const nlohmann::ordered_json&)>& onEvent,
                const std::function<bool()>& stopRequested);

// A moment as ISO 8601 UTC with milliseconds: "2026-12-23T21:59:29.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace kesto_cli
