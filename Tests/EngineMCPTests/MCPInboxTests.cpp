#include "EngineMCP/MCPInbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_set>

using namespace quarn;

TEST(MCPInbox, RandomIDsAre32LowercaseHexDigits) {
    std::unordered_set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = MCPClientSession::randomID();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(MCPInbox, TakeReturnsPostsInOrderAndEmptiesTheQueue) {
    MCPInbox inbox;
    EXPECT_TRUE(inbox.take().empty());
    auto a = std::make_shared<MCPClientSession>("a");
    auto b = std::make_shared<MCPClientSession>("a");
    inbox.post(MCPEvent::closed(a));
    inbox.post(MCPEvent::closed(b));
    EXPECT_FALSE(inbox.isEmpty());
    auto events = inbox.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<MCPEvent::Closed>(events[0].value).session, a);
    EXPECT_EQ(std::get<MCPEvent::Closed>(events[1].value).session, b);
    EXPECT_NE(a, b); // equal ids, distinct sessions
    EXPECT_TRUE(inbox.isEmpty());
}

TEST(MCPInbox, WaitEndsOnPostOrTimeout) {
    MCPInbox inbox;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(inbox.wait(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inbox.post(MCPEvent::closed(std::make_shared<MCPClientSession>("x")));
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(inbox.wait(10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    poster.join();
    EXPECT_TRUE(inbox.wait(10)); // already queued: at once
}

TEST(MCPInbox, WakeHandlerRunsOncePerPostAfterTheEventIsVisible) {
    MCPInbox inbox;
    int calls = 0;
    bool visible = false;
    inbox.onPost([&] {
        ++calls;
        visible = !inbox.isEmpty(); // may call back in: no lock is held
    });
    inbox.post(MCPEvent::closed(std::make_shared<MCPClientSession>("x")));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(visible);
    inbox.post(MCPEvent::closed(std::make_shared<MCPClientSession>("y")));
    EXPECT_EQ(calls, 2);
}

TEST(MCPInbox, SessionNotificationsClearOnlyWhenStillTheSameOutput) {
    auto first = std::make_shared<MCPMemoryOutput>();
    auto second = std::make_shared<MCPMemoryOutput>();
    MCPClientSession session("s", first);
    session.setNotifications(second);
    session.clearNotificationsIf(first.get());
    EXPECT_EQ(session.notifications(), second);
    session.clearNotificationsIf(second.get());
    EXPECT_EQ(session.notifications(), nullptr);
}
