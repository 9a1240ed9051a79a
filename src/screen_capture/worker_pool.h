#pragma once
// The capture worker pool: a few below-normal threads shared by every capture of the process for
// hashing, resizing and encoding. Callers block while their work runs; handing work over allocates
// nothing (the job lives on the caller's stack).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tuvimo::screen_capture {

// Threads for n processors: 1 below 4, else a quarter, at most 4.
std::uint32_t pool_thread_count(std::uint32_t processors);

class WorkerPool {
 public:
  // Starts the threads "screen-encode-0" … ; throws std::system_error when one cannot be made.
  explicit WorkerPool(std::uint32_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  // Calls body(i) for every i below count, spread over the threads; returns when all are done.
  // The first exception a call throws is rethrown here after the rest finished.
  template <class F>
  void for_each_index(std::size_t count, F&& body) {
    if (count == 0) return;
    Job job;
    job.count = count;
    job.context = &body;
    job.call = [](void* context, std::size_t i) { (*static_cast<std::remove_reference_t<F>*>(context))(i); };
    run(job);
  }

  // Runs one piece of work on a pool thread while the caller waits.
  template <class F>
  void run_one(F&& work) {
    for_each_index(1, [&](std::size_t) { work(); });
  }

  // Results in input order, whatever order they were computed in.
  template <class T, class F>
  void map(std::size_t count, std::vector<T>& out, F&& body) {
    out.resize(count);
    for_each_index(count, [&](std::size_t i) { out[i] = body(i); });
  }

 private:
  struct Job {
    std::size_t count = 0;
    void* context = nullptr;
    void (*call)(void*, std::size_t) = nullptr;
    std::size_t next = 0;     // next index to hand out (under the pool mutex)
    std::size_t pending = 0;  // indices not finished yet
    std::exception_ptr failure;
    std::condition_variable done;
    Job* link = nullptr;  // the pool's queue of jobs with indices left
  };
  void run(Job& job);
  void work(std::size_t index);
  void execute(Job& job, std::size_t i);

  std::mutex mutex_;
  std::condition_variable wake_;
  Job* head_ = nullptr;
  Job* tail_ = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process's pool, built on first use for the processors the process may run on. When it
// cannot be built, this and every later call throw "screen capture worker pool" and the reason.
WorkerPool& capture_worker_pool();

}  // namespace tuvimo::screen_capture
