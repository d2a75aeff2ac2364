#include "platform/side_thread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(SideThreadTest, RunsJobsOneAtATimeInOrderBesideTheCaller) {
  std::vector<int> done;
  std::atomic<int> running{0};
  bool overlapped = false;
  {
    SideThread side;
    for (int i = 0; i < 50; ++i) {
      side.Run([&done, &running, &overlapped, i]() {
        if (running.fetch_add(1) != 0) overlapped = true;
        done.push_back(i);
        running.fetch_sub(1);
      });
    }
    side.Wait();
    ASSERT_EQ(done.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(done[i], i);
    EXPECT_FALSE(overlapped);

    // The job goes on after Run returned: it sees what the caller does next.
    std::atomic<bool> callerWentOn{false};
    bool sawCaller = false;
    side.Run([&callerWentOn, &sawCaller]() {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!callerWentOn && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sawCaller = callerWentOn;
    });
    callerWentOn = true;
    side.Wait();
    EXPECT_TRUE(sawCaller);

    // The destructor waits for the last job, so what it uses may go after.
    side.Run([&done]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done.push_back(-1);
    });
  }
  EXPECT_EQ(done.back(), -1);
}

}  // namespace
}  // namespace zorvik
