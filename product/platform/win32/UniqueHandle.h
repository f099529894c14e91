// One owner per Windows handle: each handle type is declared once with its
// close function, and nothing else ever calls that function. Closing keeps
// the thread's last error, so an owner going out of scope between a failing
// call and GetLastError can't change what gets reported.
#pragma once

#include <windows.h>

#include <utility>

namespace launcher::win32 {

template <typename Handle, auto Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  Handle Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  void Reset() noexcept {
    if (handle_ != nullptr) {
      const DWORD lastError = ::GetLastError();
      Close(std::exchange(handle_, nullptr));
      ::SetLastError(lastError);
    }
  }

 private:
  Handle handle_ = nullptr;
};

using UniqueModule = UniqueHandle<HMODULE, &::FreeLibrary>;
using UniqueKernelHandle = UniqueHandle<HANDLE, &::CloseHandle>;
using UniqueLocalMemory = UniqueHandle<HLOCAL, &::LocalFree>;

// Both handles that CreateProcessW hands back; the launcher never waits for
// what it starts, so they are closed as soon as this goes out of scope.
struct ProcessHandles {
  explicit ProcessHandles(const PROCESS_INFORMATION& info) noexcept
      : process(info.hProcess), thread(info.hThread) {}
  UniqueKernelHandle process;
  UniqueKernelHandle thread;
};

}  // namespace launcher::win32
