// The capture worker pool: its size for the processors, its thread names, results in order, its
// threads' priority, and the shared pool still working while the process ends.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "screen_capture/frame_handler.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

// The calling thread's own nice value (on Linux each thread has its own).
int thread_nice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(WorkerPool, SizesAndNamesForTheProcessors) {
  struct Case {
    std::uint32_t processors, threads, strips;
  };
  for (const Case c : {Case{2, 1, 1}, Case{8, 2, 4}, Case{12, 3, 6}, Case{64, 4, 8}, Case{0, 1, 1}, Case{3, 1, 2}}) {
    SCOPED_TRACE(c.processors);
    EXPECT_EQ(pool_thread_count(c.processors), c.threads);
    EXPECT_EQ(strip_target(c.processors), c.strips);
  }
  for (std::uint32_t processors : {2u, 8u, 12u, 64u}) {
    const std::uint32_t threads = pool_thread_count(processors);
    WorkerPool pool(threads);
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::string> names;
    // Each item holds its thread until every thread has taken one, so none can drain the list
    // alone however the machine schedules them (bounded, should the pool run fewer).
    pool.for_each_index(64, [&](std::size_t) {
      std::unique_lock lock(mutex);
      names.insert(thread_name());
      arrived.notify_all();
      arrived.wait_for(lock, std::chrono::seconds(10), [&] { return names.size() >= threads; });
    });
    std::set<std::string> want;
    for (std::uint32_t i = 0; i < threads; ++i) want.insert("screen-encode-" + std::to_string(i));
    EXPECT_EQ(names, want) << processors;
  }
}

TEST(WorkerPool, MapKeepsInputOrderWhenTheLastTaskEndsFirst) {
  // One thread per item; every item but the last waits until the last one is done.
  WorkerPool pool(8);
  std::vector<int> out;
  std::atomic<int> finished_first{-1};
  std::mutex mutex;
  std::condition_variable last_done;
  pool.map(8, out, [&](std::size_t i) {
    std::unique_lock lock(mutex);
    if (i != 7) last_done.wait_for(lock, std::chrono::seconds(10), [&] { return finished_first.load() == 7; });
    int none = -1;
    finished_first.compare_exchange_strong(none, static_cast<int>(i));
    last_done.notify_all();
    return static_cast<int>(i * 10);
  });
  EXPECT_EQ(finished_first.load(), 7);
  EXPECT_EQ(out, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
}

TEST(WorkerPool, AThrowingTaskReachesTheCallerAfterTheRestAreDone) {
  WorkerPool pool(2);
  std::atomic<int> done{0};
  EXPECT_THROW(pool.for_each_index(6,
                                   [&](std::size_t i) {
                                     if (i == 2) throw std::runtime_error("band");
                                     ++done;
                                   }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 5);
  // Work from inside the pool runs in place instead of waiting on itself.
  int inner = 0;
  pool.run_one([&] { pool.run_one([&] { inner = 1; }); });
  EXPECT_EQ(inner, 1);
}

// The capture thread and the pool's threads work one level below normal: a pool started from the
// capture thread, which is already there, stays at that level instead of going a level further
// below (where any busy process, the engine encoding the same share among them, took its processors).
TEST(WorkerPool, ItsThreadsWorkOneLevelBelowNormalAsTheCaptureThreadDoes) {
  const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  int capture = 0;
  std::set<int> workers;
  std::thread([&] {
    HandlerSettings settings;
    settings.processors = 2;
    LiveFrameHandler handler(std::move(settings));
    capture = thread_nice();
    WorkerPool pool(2);
    std::mutex mutex;
    pool.for_each_index(8, [&](std::size_t) {
      const int nice = thread_nice();
      std::lock_guard lock(mutex);
      workers.insert(nice);
    });
  }).join();
  EXPECT_EQ(capture, std::min(normal + 5, 19));
  EXPECT_EQ(workers, std::set<int>{capture});
}

// An exit handler registered before the pool was made runs after the statics made later are
// gone: the exit-time stop and a thumbnail run are such late users. The alarm turns a pool
// that was torn down (its threads joined, so the work never runs) into a failure, not a hang.
TEST(CaptureWorkerPoolDeathTest, StillRunsWorkWhileTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);
        std::atexit([] {
          capture_worker_pool().run_one([] { std::fputs("ran at exit\n", stderr); });
          std::fflush(stderr);
        });
        capture_worker_pool().run_one([] {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "ran at exit");
}

}  // namespace
}  // namespace tuvimo::screen_capture
