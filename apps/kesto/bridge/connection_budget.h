// How the bridge shares out its connections. Those whose sender has not passed the checks yet
// (waiting for a first header, or being closed after an answer) and those whose sender has
// have budgets of their own, so that silent or slow connections never take the place of
// checked ones. A full budget makes room by closing the connection that has waited longest:
// for a new connection the oldest unchecked one (closing ones first), for a newly checked
// sender the keep-alive connection idle longest. Nothing here touches a socket: the server
// closes what it is told to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace kesto_cli {

class ConnectionBudget {
public:
    using Close = std::function<void()>;  // closes the connection; called outside the budget's lock

    ConnectionBudget(int checked, int unchecked);
    ConnectionBudget(const ConnectionBudget&) = delete;
    ConnectionBudget& operator=(const ConnectionBudget&) = delete;

    // One connection's place, given back when destroyed or closed to make room.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot();

        // Its sender passed the checks: true once it holds a checked place (an idle keep-alive
        // connection may have been closed for it); false when every checked place is busy.
        bool Check();
        // A keep-alive connection waiting for its next request: among the first closed for room.
        void Idle();
        // Its next request has begun; false when it was closed to make room meanwhile.
        bool Busy();
        // Answered and closing: among the unchecked again, the first of them closed for room.
        void Closing();

    private:
        friend class ConnectionBudget;
        Slot(ConnectionBudget* budget, std::uint64_t id) : budget_(budget), id_(id) {}
        void Release();
        ConnectionBudget* budget_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // A new connection, always let in.
    Slot Open(Close close);

    int Checked() const;
    int Unchecked() const;

private:
    enum class State { Unchecked, Closing, Busy, Idle };
    struct Entry {
        State state;
        std::uint64_t since;  // when it took this state, in the budget's own order
        Close close;
    };
    static bool IsChecked(State state) { return state == State::Busy || state == State::Idle; }
    // The entry in one of the states that has been in it longest, taken out; none: an empty Close.
    Close TakeOldest(State state);
    void SetState(Entry& entry, State state);

    const int checkedLimit_;
    const int uncheckedLimit_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t clock_ = 0;
    int checked_ = 0;
    int unchecked_ = 0;
};

}  // namespace kesto_cli
