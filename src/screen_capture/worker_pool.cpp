#include "screen_capture/worker_pool.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/threads.h"

namespace tuvimo::screen_capture {
namespace {
thread_local WorkerPool* t_current_pool = nullptr;
}

std::uint32_t pool_thread_count(std::uint32_t processors) {
  return processors < 4 ? 1 : std::min<std::uint32_t>(processors / 4, 4);
}

WorkerPool::WorkerPool(std::uint32_t threads) {
  threads = std::max<std::uint32_t>(threads, 1);
  try {
    for (std::uint32_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::execute(Job& job, std::size_t i) {
  try {
    job.call(job.context, i);
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!job.failure) job.failure = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  if (--job.pending == 0) job.done.notify_all();
}

void WorkerPool::run(Job& job) {
  job.pending = job.count;
  if (t_current_pool == this) {
    // Already on one of our threads: waiting for the others could starve the pool.
    for (std::size_t i = 0; i < job.count; ++i) {
      job.next = i + 1;
      execute(job, i);
    }
  } else {
    std::unique_lock lock(mutex_);
    if (tail_) {
      tail_->link = &job;
    } else {
      head_ = &job;
    }
    tail_ = &job;
    wake_.notify_all();
    job.done.wait(lock, [&] { return job.pending == 0; });
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

void WorkerPool::work(std::size_t index) {
  platform::name_current_thread("screen-encode-" + std::to_string(index));
  platform::lower_current_thread_priority();
  t_current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || head_ != nullptr; });
    if (!head_) return;
    Job& job = *head_;
    const std::size_t i = job.next++;
    if (job.next >= job.count) {
      // Every index of this job is handed out: the next thread takes the next job.
      head_ = job.link;
      if (!head_) tail_ = nullptr;
      job.link = nullptr;
    }
    lock.unlock();
    execute(job, i);
    lock.lock();
  }
}

WorkerPool& capture_worker_pool() {
  // Never destroyed, as the capture sessions are not: the exit-time stop and a thumbnail run may
  // still use the pool on their own threads while the process ends.
  static WorkerPool* pool = nullptr;
  static std::string* failure = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      pool = new WorkerPool(pool_thread_count(platform::usable_cpu_count()));
    } catch (const std::exception& e) {
      failure = new std::string(e.what());
    }
  });
  if (!pool) throw std::runtime_error("screen capture worker pool: " + (failure ? *failure : std::string()));
  return *pool;
}

}  // namespace tuvimo::screen_capture
