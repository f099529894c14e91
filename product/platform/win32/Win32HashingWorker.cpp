/*
 * Hashes held files one at a time, on a worker thread where there is one. Queue lists a job and
 * hands back a digest object; a background job also starts the thread, or is hashed on the spot if
 * that fails. Whoever takes a job off the list under the lock, worker or waiter, hashes it. Digest
 * objects use the worker in their destructor, so they must be destroyed before it.
 */
#include "platform/win32/Win32HashingWorker.h"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include "platform/LauncherError.h"

namespace launcher::win32 {

// Shared by the list, the digest object and the code hashing it, so it lives until the last of
// them lets go. The file is only referenced and must outlive the hashing.
struct Win32HashingWorker::Job {
  explicit Job(HeldFile& held, Pace jobPace)
      : file(held), pace(jobPace), done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  HeldFile& file;
  Pace pace;
  std::atomic<bool> stop{false};
  UniqueKernelHandle done;  // manual-reset; set once the fields below are
  // Still empty after done is set if hashing failed or was stopped. Only the digest object's
  // destructor sets stop, so Wait doesn't meet the second case.
  std::optional<Sha256Digest> digest;
  std::exception_ptr failure;
};

class Win32HashingWorker::Lock {
 public:
  explicit Lock(CRITICAL_SECTION& section) noexcept : section_(section) {
    ::EnterCriticalSection(&section_);
  }
  ~Lock() { ::LeaveCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

class Win32HashingWorker::Digest final : public PendingDigest {
 public:
  Digest(Win32HashingWorker& worker, std::shared_ptr<Job> job) noexcept
      : worker_(worker), job_(std::move(job)) {}
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  ~Digest() override {
    job_->stop = true;
    // Withdrawn in time, the job is never run. Otherwise the worker may still be reading the file,
    // which the caller may release after this returns.
    if (!worker_.Withdraw(*job_)) ::WaitForSingleObject(job_->done.Get(), INFINITE);
  }

  Sha256Digest Wait() override {
    // A file the worker hasn't begun is hashed here: waiting gains nothing,
    // and a worker thread the system hasn't run yet can't hold the launcher.
    if (worker_.Withdraw(*job_)) HashJob(*job_, false);
    ::WaitForSingleObject(job_->done.Get(), INFINITE);
    if (job_->failure) std::rethrow_exception(job_->failure);
    return *job_->digest;
  }

 private:
  Win32HashingWorker& worker_;
  std::shared_ptr<Job> job_;
};

Win32HashingWorker::Win32HashingWorker() : queued_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  ::InitializeCriticalSection(&lock_);
}

Win32HashingWorker::~Win32HashingWorker() {
  if (thread_) {
    {
      const Lock lock(lock_);
      stopping_ = true;
    }
    ::SetEvent(queued_.Get());
    ::WaitForSingleObject(thread_.Get(), INFINITE);
  }
  ::DeleteCriticalSection(&lock_);
}

std::unique_ptr<PendingDigest> Win32HashingWorker::Queue(HeldFile& file, Pace pace) {
  auto job = std::make_shared<Job>(file, pace);
  if (!job->done) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, "The disc's files could not be checked");
  }
  {
    const Lock lock(lock_);
    jobs_.push_back(job);
  }
  if (pace == Pace::Background) StartThread();
  // Signalled after the job is listed and thread_ is stored, since the worker reads both once
  // awake. Without a thread, a job that isn't background stays listed until Wait hashes it.
  if (thread_) ::SetEvent(queued_.Get());
  return std::make_unique<Digest>(*this, std::move(job));
}

void Win32HashingWorker::StartThread() {
  if (!thread_ && queued_) {
    thread_ = UniqueKernelHandle(::CreateThread(nullptr, 0, &Run, this, 0, nullptr));
  }
  // Sooner than needed, not wrong.
  if (!thread_) Work();
}

// True gives the caller sole charge of the job; false means it was already taken, so done is set
// or will be.
bool Win32HashingWorker::Withdraw(const Job& job) {
  const Lock lock(lock_);
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (it->get() == &job) {
      jobs_.erase(it);
      return true;
    }
  }
  return false;
}

DWORD WINAPI Win32HashingWorker::Run(LPVOID self) {
  auto& worker = *static_cast<Win32HashingWorker*>(self);
  for (;;) {
    ::WaitForSingleObject(worker.queued_.Get(), INFINITE);
    {
      const Lock lock(worker.lock_);
      if (worker.stopping_ && worker.jobs_.empty()) return 0;
    }
    worker.Work();
  }
}

// Hashes every job queued, one at a time.
void Win32HashingWorker::Work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      const Lock lock(lock_);
      if (jobs_.empty()) return;
      // Taken under the lock but hashed outside it, so Queue and Withdraw needn't wait for a whole
      // file to be read.
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    HashJob(*job, static_cast<bool>(thread_));
  }
}

void Win32HashingWorker::HashJob(Job& job, bool onWorker) {
  // Background mode lowers the thread's I/O priority; it fails before
  // Vista, where reads go as they are. Never the launcher's own thread's.
  const bool background =
      job.pace == Pace::Background && onWorker &&
      ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != FALSE;
  try {
    job.digest = job.file.Hash(job.stop);
  } catch (...) {
    // Kept for Wait to rethrow in its caller; an exception escaping here would leave done unset
    // and the waiter stuck.
    job.failure = std::current_exception();
  }
  if (background) ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
  ::SetEvent(job.done.Get());
}

}  // namespace launcher::win32
