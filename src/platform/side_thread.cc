#include "platform/side_thread.h"

#include <pthread.h>

#include <utility>

namespace zorvik {

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t is held as unsigned long");

SideThread::~SideThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !job_; });
  if (!started_) return;
  stop_ = true;
  changed_.notify_all();
  lock.unlock();
  ::pthread_join(static_cast<pthread_t>(thread_), nullptr);
}

void SideThread::Run(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !job_; });
  if (failed_) {
    lock.unlock();
    job();
    return;
  }
  job_ = std::move(job);
  if (started_) {
    changed_.notify_all();
    return;
  }
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, &SideThread::Main, this) != 0) {
    // No thread (a process or memory limit): the work is done all the same.
    failed_ = true;
    std::function<void()> now = std::move(job_);
    job_ = nullptr;
    lock.unlock();
    now();
    return;
  }
  thread_ = static_cast<unsigned long>(thread);
  started_ = true;
}

void SideThread::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !job_; });
}

void* SideThread::Main(void* self) {
  static_cast<SideThread*>(self)->Work();
  return nullptr;
}

void SideThread::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ || stop_; });
    if (!job_) return;  // stopped, nothing left
    // The job runs unlocked; job_ stays set until it is done, which is what
    // Run and Wait wait for.
    std::function<void()>& job = job_;
    lock.unlock();
    job();
    lock.lock();
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace zorvik
