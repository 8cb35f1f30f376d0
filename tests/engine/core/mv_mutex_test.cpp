/*
 * Checks that MvMutex is recursive, held until unlocked as often as locked, and works as the mutex
 * of std::lock_guard and std::unique_lock.
 */
#include "engine/core/mv_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

TEST(MvMutex, OwnerMayLockAgainAndMustUnlockAsOftenBeforeAnotherThreadGetsIt) {
  MvMutex m;
  m.Lock();
  m.Lock();  // recursive: does not block
  std::atomic<bool> taken{false};
  std::thread other([&] {
    m.Lock();
    taken = true;
    m.Unlock();
  });
  m.Unlock();
  // Still held once: the other thread must be waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load());
  m.Unlock();
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST(MvMutex, WorksWithStandardLockGuards) {
  MvMutex m;
  {
    std::lock_guard<MvMutex> a(m);
    // A second guard on the same thread locks again, so this block needs the recursion.
    std::unique_lock<MvMutex> b(m);
  }
  std::atomic<bool> taken{false};
  std::thread([&] {
    std::lock_guard<MvMutex> g(m);
    taken = true;
  }).join();
  EXPECT_TRUE(taken.load());
}
