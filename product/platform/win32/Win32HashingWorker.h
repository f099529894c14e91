// The launcher's hashing worker on Windows: one thread, started with the
// first file queued ahead of its need and ended with the launcher, that
// hashes the queued files one after the other, at Windows' low I/O priority
// (background mode, Vista on), so a program the launcher started reads the
// drive first. A file needed now is hashed by the thread that waits for it,
// unless the worker has begun it: a run that never waits with a file to
// hash ahead keeps one thread. Only what XP has: a critical section and
// events.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>

#include "platform/HashingWorker.h"
#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

class Win32HashingWorker final : public HashingWorker {
 public:
  Win32HashingWorker();
  // Every digest queued must be gone by now.
  ~Win32HashingWorker() override;
  Win32HashingWorker(const Win32HashingWorker&) = delete;
  Win32HashingWorker& operator=(const Win32HashingWorker&) = delete;

  std::unique_ptr<PendingDigest> Queue(HeldFile& file, Pace pace) override;

 private:
  struct Job;
  class Digest;
  class Lock;

  static DWORD WINAPI Run(LPVOID self);
  // Starts the thread unless it runs; without one (no memory for it) the
  // queued files are hashed here and now.
  void StartThread();
  void Work();
  // Hashes one job on the calling thread; `onWorker` when that is the worker's.
  static void HashJob(Job& job, bool onWorker);
  // Takes `job` out of the queue if it is still there; true if it was.
  bool Withdraw(const Job& job);

  CRITICAL_SECTION lock_;
  UniqueKernelHandle queued_;  // auto-reset: a job was queued, or stop
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stopping_ = false;
  // Last: it runs on the members above.
  UniqueKernelHandle thread_;
};

}  // namespace launcher::win32
