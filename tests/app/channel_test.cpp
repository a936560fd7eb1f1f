#include "src/app/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vesper::app {
namespace {

template <class T>
std::vector<Received<T>> drain_all(Receiver<T>& receiver) {
  std::vector<Received<T>> all;
  for (;;) {
    auto next = receiver.try_receive();
    if (std::holds_alternative<Empty>(next)) return all;
    all.push_back(std::move(next));
  }
}

TEST(ResultChannel, KeepsUpTo256UnreadInOrder) {
  ResultChannel<int> channel(nullptr);
  for (int i = 1; i <= 256; ++i)
    ASSERT_TRUE(channel.sender.send(i));
  const auto all = drain_all(channel.receiver);
  ASSERT_EQ(all.size(), 256u);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(std::get<int>(all[i]), i + 1);
}

TEST(ResultChannel, OverflowDropsTheOldestAndReportsTheLossFirst) {
  struct Case {
    int sent;
    std::uint64_t missed;
  };
  for (const auto& [sent, missed] : {Case{257, 1}, Case{300, 44}, Case{1000, 744}}) {
    ResultChannel<int> channel(nullptr);
    for (int i = 1; i <= sent; ++i)
      channel.sender.send(i);
    auto first = channel.receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<Lagged>(first)) << sent;
    EXPECT_EQ(std::get<Lagged>(first).missed, missed);
    // Reading goes on with the oldest message still kept.
    const auto rest = drain_all(channel.receiver);
    ASSERT_EQ(rest.size(), 256u);
    EXPECT_EQ(std::get<int>(rest.front()), static_cast<int>(missed) + 1);
    EXPECT_EQ(std::get<int>(rest.back()), sent);
  }
}

TEST(ResultChannel, LossIsReportedOncePerOverflow) {
  ResultChannel<int> channel(nullptr);
  for (int i = 1; i <= 258; ++i)
    channel.sender.send(i);
  EXPECT_TRUE(std::holds_alternative<Lagged>(channel.receiver.try_receive()));
  EXPECT_EQ(std::get<int>(channel.receiver.try_receive()), 3);
  channel.sender.send(259);  // room again: no new loss
  EXPECT_EQ(drain_all(channel.receiver).size(), 256u);
}

TEST(ResultChannel, EverySendWakesTheWindow) {
  std::atomic<int> wakes = 0;
  ResultChannel<int> channel([&] { ++wakes; });
  for (int i = 0; i < 300; ++i)
    channel.sender.send(i);
  EXPECT_EQ(wakes, 300);
}

TEST(ResultChannel, SendFailsOnceTheReceiverIsGone) {
  std::atomic<int> wakes = 0;
  std::optional<Sender<int>> kept;
  {
    ResultChannel<int> channel([&] { ++wakes; });
    kept = channel.sender;
    EXPECT_TRUE(kept->receiver_alive());
  }
  EXPECT_FALSE(kept->receiver_alive());
  EXPECT_FALSE(kept->send(1));
  EXPECT_EQ(wakes, 0);  // nobody left to wake for
}

TEST(ResultChannel, SendersOnManyThreadsAllArrive) {
  ResultChannel<int> channel(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([sender = channel.sender, t] {
      for (int i = 0; i < 60; ++i)
        sender.send(t * 1000 + i);
    });
  }
  for (auto& thread : threads)
    thread.join();
  const auto all = drain_all(channel.receiver);
  ASSERT_EQ(all.size(), 240u);
  // Each thread's messages stay in its own order.
  std::vector<int> last(4, -1);
  for (const auto& received : all) {
    const int value = std::get<int>(received);
    EXPECT_GT(value % 1000, last[value / 1000]);
    last[value / 1000] = value % 1000;
  }
}

}  // namespace
}  // namespace vesper::app
