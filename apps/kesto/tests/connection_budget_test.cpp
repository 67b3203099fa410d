// Which connection the bridge gives up when more come than it serves: the attacker's moves
// (silent connections, idle keep-alive ones, busy ones) against a budget of two and two.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/connection_budget.h"

namespace {

using kesto_cli::ConnectionBudget;

// Connections by name, each noting when the budget closes it.
struct Connections {
    ConnectionBudget budget{2, 2};
    std::map<std::string, ConnectionBudget::Slot> slots;
    std::vector<std::string> closed;

    ConnectionBudget::Slot& Open(const std::string& name) {
        slots[name] = budget.Open([this, name] { closed.push_back(name); });
        return slots[name];
    }
};

TEST(ConnectionBudget, SilentConnectionsMakeRoomForNewOnesOldestFirst) {
    Connections c;
    c.Open("silent 1");
    c.Open("silent 2");
    c.Open("new");
    EXPECT_EQ(c.closed, std::vector<std::string>{"silent 1"});
    EXPECT_EQ(c.budget.Unchecked(), 2);
    EXPECT_TRUE(c.slots["new"].Check());
    EXPECT_EQ(c.budget.Unchecked(), 1);
    EXPECT_EQ(c.budget.Checked(), 1);
}

TEST(ConnectionBudget, ClosingConnectionsGoBeforeWaitingOnes) {
    Connections c;
    c.Open("waiting");
    c.Open("answered").Closing();
    c.Open("new");
    EXPECT_EQ(c.closed, std::vector<std::string>{"answered"});
}

TEST(ConnectionBudget, UncheckedConnectionsNeverTakeACheckedPlace) {
    Connections c;
    ASSERT_TRUE(c.Open("checked 1").Check());
    ASSERT_TRUE(c.Open("checked 2").Check());
    for (const char* name : {"silent 1", "silent 2", "silent 3", "silent 4"}) c.Open(name);
    EXPECT_EQ(c.closed, (std::vector<std::string>{"silent 1", "silent 2"}));
    EXPECT_EQ(c.budget.Checked(), 2);
    EXPECT_EQ(c.budget.Unchecked(), 2);
}

TEST(ConnectionBudget, ACheckedSenderTakesTheLongestIdlePlaceElseIsRefused) {
    Connections c;
    ASSERT_TRUE(c.Open("idle 1").Check());
    ASSERT_TRUE(c.Open("idle 2").Check());
    c.slots["idle 1"].Idle();
    c.slots["idle 2"].Idle();
    EXPECT_TRUE(c.slots["idle 1"].Busy());  // its next request came: idle 2 is now the one idle longest
    c.slots["idle 1"].Idle();
    EXPECT_TRUE(c.Open("third").Check());
    EXPECT_EQ(c.closed, std::vector<std::string>{"idle 2"});
    EXPECT_FALSE(c.slots["idle 2"].Busy()) << "a connection closed for room knows it";

    c.slots["idle 1"].Busy();  // busy places (a request in hand, an event stream) are never taken
    EXPECT_FALSE(c.Open("fourth").Check());
    EXPECT_EQ(c.closed.size(), 1u);
    EXPECT_EQ(c.budget.Checked(), 2);

    c.slots["third"].Closing();  // answered, closing: its checked place is free again
    EXPECT_TRUE(c.slots["fourth"].Check());
}

TEST(ConnectionBudget, APlaceIsGivenBackOnceWhenTheConnectionEnds) {
    Connections c;
    ASSERT_TRUE(c.Open("a").Check());
    c.Open("b");
    ConnectionBudget::Slot moved = std::move(c.slots["a"]);
    c.slots.clear();
    EXPECT_EQ(c.budget.Checked(), 1);
    EXPECT_EQ(c.budget.Unchecked(), 0);
    moved = ConnectionBudget::Slot();
    EXPECT_EQ(c.budget.Checked(), 0);
    EXPECT_TRUE(c.closed.empty());
}

}  // namespace
