/*
 * Keeps a table of open connections under one mutex, with one counter for entries whose sender has
 * passed the checks and one for the rest. Open adds an entry and returns a Slot, whose calls move
 * that entry from state to state. At a full limit the entry longest in a suitable state is taken
 * out and its Close run once the lock is dropped. The evicted Slot keeps its id, which then finds
 * nothing in the table, so its later calls change nothing.
 */
#include "bridge/connection_budget.h"

#include <utility>

namespace kesto_cli {

ConnectionBudget::ConnectionBudget(int checked, int unchecked) : checkedLimit_(checked), uncheckedLimit_(unchecked) {}

// Called with mutex_ held. It scans the whole table for the smallest since in the given state, and
// lowers the matching counter itself.
ConnectionBudget::Close ConnectionBudget::TakeOldest(State state) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.state == state && (oldest == entries_.end() || it->second.since < oldest->second.since)) oldest = it;
    if (oldest == entries_.end()) return {};
    (IsChecked(state) ? checked_ : unchecked_)--;
    // Moved out first, because erase destroys the entry and its Close with it.
    Close close = std::move(oldest->second.close);
    entries_.erase(oldest);
    return close;
}

// The counters change only when the entry crosses between the two budgets: Busy to Idle leaves
// both alone, Busy to Closing moves one from checked_ to unchecked_. The caller holds the lock.
void ConnectionBudget::SetState(Entry& entry, State state) {
    if (IsChecked(entry.state) != IsChecked(state)) {
        (IsChecked(entry.state) ? checked_ : unchecked_)--;
        (IsChecked(state) ? checked_ : unchecked_)++;
    }
    entry.state = state;
    // A tick of the budget's counter, not a time, so no two entries tie for oldest.
    entry.since = ++clock_;
}

ConnectionBudget::Slot ConnectionBudget::Open(Close close) {
    Close evicted;
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (unchecked_ >= uncheckedLimit_) {
            evicted = TakeOldest(State::Closing);
            if (!evicted) evicted = TakeOldest(State::Unchecked);
        }
        // Ids and since share one counter, so an id is not used twice.
        id = ++clock_;
        entries_.emplace(id, Entry{State::Unchecked, id, std::move(close)});
        ++unchecked_;
    }
    // Run after the lock is released: a Close that led back into a Slot's call would otherwise
    // wait on the mutex its own thread holds.
    if (evicted) evicted();
    return Slot(this, id);
}

int ConnectionBudget::Checked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checked_;
}

int ConnectionBudget::Unchecked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unchecked_;
}

ConnectionBudget::Slot::Slot(Slot&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), id_(std::exchange(other.id_, 0)) {}

ConnectionBudget::Slot& ConnectionBudget::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        // The place held until now is given back first; overwriting id_ alone would leave its
        // entry counted with no Slot to remove it.
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ConnectionBudget::Slot::~Slot() { Release(); }

void ConnectionBudget::Slot::Release() {
    if (budget_ == nullptr) return;
    std::lock_guard<std::mutex> lock(budget_->mutex_);
    auto it = budget_->entries_.find(id_);
    // An evicted entry was already uncounted by TakeOldest, so a missing one must not lower a
    // counter again.
    if (it != budget_->entries_.end()) {
        (IsChecked(it->second.state) ? budget_->checked_ : budget_->unchecked_)--;
        budget_->entries_.erase(it);
    }
    budget_ = nullptr;
}

bool ConnectionBudget::Slot::Check() {
    if (budget_ == nullptr) return false;
    Close evicted;
    {
        std::lock_guard<std::mutex> lock(budget_->mutex_);
        auto it = budget_->entries_.find(id_);
        if (it == budget_->entries_.end() || it->second.state == State::Closing) return false;
        // A sender already checked needs no new place. Eviction takes Idle entries only, so it
        // cannot erase the entry that `it` points to, and std::map keeps that iterator valid.
        if (!IsChecked(it->second.state) && budget_->checked_ >= budget_->checkedLimit_) {
            evicted = budget_->TakeOldest(State::Idle);
            if (!evicted) return false;
        }
        budget_->SetState(it->second, State::Busy);
    }
    if (evicted) evicted();
    return true;
}

void ConnectionBudget::Slot::Idle() {
    if (budget_ == nullptr) return;
    std::lock_guard<std::mutex> lock(budget_->mutex_);
    auto it = budget_->entries_.find(id_);
    if (it != budget_->entries_.end() && it->second.state == State::Busy) budget_->SetState(it->second, State::Idle);
}

bool ConnectionBudget::Slot::Busy() {
    if (budget_ == nullptr) return false;
    std::lock_guard<std::mutex> lock(budget_->mutex_);
    auto it = budget_->entries_.find(id_);
    if (it == budget_->entries_.end()) return false;
    if (it->second.state == State::Idle) budget_->SetState(it->second, State::Busy);
    return true;
}

void ConnectionBudget::Slot::Closing() {
    if (budget_ == nullptr) return;
    std::lock_guard<std::mutex> lock(budget_->mutex_);
    auto it = budget_->entries_.find(id_);
    // A repeated call keeps the first since, and so the entry's turn to be closed.
    if (it != budget_->entries_.end() && it->second.state != State::Closing) budget_->SetState(it->second, State::Closing);
}

}  // namespace kesto_cli
