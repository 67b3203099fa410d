#include "watch/card_watcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "library/reader_session.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "output/record_json.h"
#include "output/utc_time.h"
#include "reading/card_read.h"
#include "system/platform.h"
#include "system/wipe.h"

namespace kesto_cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kCardFound = 0;  // Kesto_StartFindIDCard's 0x9F
// The longest sleep between two looks at stopRequested: a stop is seen this quickly. One
// sleep a poll at the default interval, since every wake-up costs (most under Wine).
constexpr std::chrono::milliseconds kStopLatency{300};

// One watch: what the reader showed at the last poll, and the events that changed it.
class CardWatcher {
public:
    explicit CardWatcher(const WatchOptions& options) : options_(options), port_(options.port) {}

    struct Event {
        Json json;
        std::string readName;
    };

    // One look at the reader; the events it gave.
    std::vector<Event> Poll() {
        events_.clear();
        if (port_ == 0) port_ = Kesto_FindReader();
        if (port_ == 0 || Kesto_OpenPort(port_) != 0) {
            Lost();
            return events_;
        }
        struct Closer {
            int port;
            ~Closer() { Kesto_ClosePort(port); }
        } closer{port_};
        if (!readerPresent_) {
            readerPresent_ = true;
            Emit("reader-back");
        }
        LookForCard();
        return events_;
    }

private:
    // A card's identity is its text block: the same card left on the reader is not read again.
    bool CardText(std::string& text) {
        unsigned char manageInfo[64] = {};
        if (Kesto_SelectIDCard(port_, manageInfo, kPortOpened) != 0) return false;
        try {
            auto block = ReadTextBlock(port_);
            text.assign(block.begin(), block.end());
            Wipe(block.data(), block.size());
        } catch (const Failure&) {
            return false;
        }
        return true;
    }

    void LookForCard() {
        unsigned char manageInfo[64] = {};
        bool announced = Kesto_StartFindIDCard(port_, manageInfo, kPortOpened) == kCardFound;
        // Some readers stop announcing a card once it was read: a known card is looked at anyway.
        std::string text;
        struct Wiped {
            std::string& text;
            ~Wiped() { Wipe(text); }
        } wiped{text};
        bool onReader = (announced || !cardText_.empty()) && CardText(text);
        if (onReader && text == cardText_) return;
        if (!cardText_.empty()) {
            Wipe(cardText_);
            Emit("removed");
        }
        if (!onReader) return;
        auto seen = std::chrono::system_clock::now();
        std::vector<PlacedRead> reads;
        if (options_.placedReads)
            reads = options_.placedReads();
        else
            reads.push_back({"", [this](int port) {
                CardRead read = ReadCard(options_.read, port);
                // The library's own photo folder refused: every later read would be refused too.
                if (read.problemStatus == ExitStatus::FileOperation) throw Failure(read.problemStatus, read.problem);
                return CardJson(read.view);
            }});
        std::vector<Event> placed;
        try {
            for (const PlacedRead& read : reads) {
                Json event = EventJson("placed", seen);
                event["card"] = read.read(port_);
                placed.push_back({std::move(event), read.name});
            }
        } catch (const Failure& failure) {
            // Options the library refuses fail every read: the watch cannot go on. A read that
            // failed (the card half in the field) is tried again, every one, at the next poll.
            if (failure.status() == ExitStatus::FileOperation) throw;
            return;
        }
        cardText_.swap(text);
        for (Event& event : placed) events_.push_back(std::move(event));
    }

    // The reader stopped answering: a card on it is gone with it, and discovery starts again.
    void Lost() {
        if (options_.port == 0) port_ = 0;
        if (!readerPresent_) return;
        if (!cardText_.empty()) {
            Wipe(cardText_);
            Emit("removed");
        }
        readerPresent_ = false;
        Emit("reader-lost");
    }

    static Json EventJson(const char* name, std::chrono::system_clock::time_point when) {
        Json event;
        event["event"] = name;
        event["time"] = UtcTimestamp(when);
        return event;
    }

    void Emit(const char* name) { events_.push_back({EventJson(name, std::chrono::system_clock::now()), ""}); }

    const WatchOptions& options_;
    int port_;
    bool readerPresent_ = true;  // a reader missing at the start is reported lost
    std::string cardText_;       // the card on the reader (its text block, wiped when it goes); empty for none
    std::vector<Event> events_;
};

}  // namespace

void WatchCards(const WatchOptions& options, const WatchEventHandler& onEvent, const std::function<bool()>& stopRequested) {
    CardWatcher watcher(options);
    const auto interval = std::chrono::milliseconds(std::max(options.intervalMs, 1));
    while (!stopRequested()) {
        auto next = std::chrono::steady_clock::now() + interval;
        std::vector<CardWatcher::Event> events;
        {
            std::unique_lock<std::mutex> lock;
            if (options.readerLock != nullptr) lock = std::unique_lock<std::mutex>(*options.readerLock);
            events = watcher.Poll();
        }
        // Events go out after the reader is let go: a slow receiver never holds up another read.
        for (CardWatcher::Event& event : events) {
            onEvent(event.json, event.readName);
            WipeJson(event.json);  // a placed card's fields and photo
        }
        // Whole milliseconds, rounded up: a pause cut to nothing would spin until the poll.
        for (auto now = std::chrono::steady_clock::now(); now < next && !stopRequested();
             now = std::chrono::steady_clock::now())
            PauseMilliseconds(static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(std::min<std::chrono::steady_clock::duration>(next - now, kStopLatency))
                    .count()));
    }
}

}  // namespace kesto_cli
