// A second thread for work that can run beside the caller's own, one job
// at a time and in the order given: the file digest hashes a block there
// (SHA-256) while the caller reads the next block and takes its CRC. The
// machine's second core does the slower half of the work.
//
// Protocol: Run(job) as often as needed, then Wait() before using what the
// jobs produced. A job must leave alone what the caller touches until the
// next Run or Wait returns; the destructor waits too, so a SideThread
// declared after the data its jobs use is done before that data goes.
// When no thread can be had, each job runs in the caller, at once.
#ifndef ZORVIK_PLATFORM_SIDE_THREAD_H_
#define ZORVIK_PLATFORM_SIDE_THREAD_H_

#include <condition_variable>
#include <functional>
#include <mutex>

namespace zorvik {

class SideThread {
 public:
  SideThread() = default;
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits until the job before is done, then starts job on the thread (the
  // thread itself is started by the first job) and returns.
  void Run(std::function<void()> job);
  // Returns when the last job is done.
  void Wait();

 private:
  static void* Main(void* self);
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // the job pending or running; empty when idle
  bool started_ = false;
  bool failed_ = false;  // no thread could be had: jobs run in the caller
  bool stop_ = false;
  unsigned long thread_ = 0;  // pthread_t
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_SIDE_THREAD_H_
