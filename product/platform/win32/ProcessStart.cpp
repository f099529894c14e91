#include "platform/win32/ProcessStart.h"

#include <cstdint>
#include <vector>

#include "platform/ProgramStart.h"
#include "platform/StartPolicy.h"
#include "platform/win32/FunctionLookup.h"

namespace launcher::win32 {
namespace {

// What the headers show only to builds for Vista and later.
constexpr DWORD kExtendedStartupInfoPresent = 0x00080000;
constexpr DWORD_PTR kMitigationPolicyAttribute =
    0x00020007;  // PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY
constexpr std::uint64_t kPreferSystem32AlwaysOn = std::uint64_t{1} << 60;

struct StartupInfoEx {
  STARTUPINFOW startupInfo;
  void* attributeList;
};

using InitializeListFunction = BOOL(WINAPI*)(void*, DWORD, DWORD, SIZE_T*);
using UpdateAttributeFunction = BOOL(WINAPI*)(void*, DWORD, DWORD_PTR, void*, SIZE_T, void*,
                                              SIZE_T*);
using DeleteListFunction = void(WINAPI*)(void*);

class Win32PolicyStarts final : public PolicyStarts {
 public:
  Win32PolicyStarts(const std::wstring& program, const std::wstring& folder, WORD show,
                    DWORD flags, PROCESS_INFORMATION& info)
      : program_(program), folder_(folder), show_(show), flags_(flags), info_(info) {}
  Win32PolicyStarts(const Win32PolicyStarts&) = delete;
  Win32PolicyStarts& operator=(const Win32PolicyStarts&) = delete;
  ~Win32PolicyStarts() override {
    if (delete_ != nullptr) delete_(list_.data());
  }

  std::uint32_t PreparePolicy() override {
    const auto initialize = LookUpLoadedFunction<InitializeListFunction>(
        L"kernel32.dll", "InitializeProcThreadAttributeList");
    const auto update =
        LookUpLoadedFunction<UpdateAttributeFunction>(L"kernel32.dll", "UpdateProcThreadAttribute");
    const auto remove =
        LookUpLoadedFunction<DeleteListFunction>(L"kernel32.dll", "DeleteProcThreadAttributeList");
    if (initialize == nullptr || update == nullptr || remove == nullptr) {
      return ERROR_PROC_NOT_FOUND;
    }
    SIZE_T size = 0;
    initialize(nullptr, 1, 0, &size);  // fails, saying how much room the list needs
    if (size == 0) return ::GetLastError();
    list_.resize(size);
    if (initialize(list_.data(), 1, 0, &size) == FALSE) return ::GetLastError();
    delete_ = remove;
    // The list points at the policy, which stays here until the start.
    if (update(list_.data(), 0, kMitigationPolicyAttribute, &policy_, sizeof(policy_), nullptr,
               nullptr) == FALSE) {
      return ::GetLastError();
    }
    return 0;
  }

  std::uint32_t StartWithPolicy() override {
    StartupInfoEx startup{Startup(sizeof(StartupInfoEx)), list_.data()};
    return Start(startup.startupInfo, kExtendedStartupInfoPresent);
  }

  std::uint32_t StartPlain() override {
    STARTUPINFOW startup = Startup(sizeof(STARTUPINFOW));
    return Start(startup, 0);
  }

 private:
  STARTUPINFOW Startup(DWORD size) const {
    STARTUPINFOW startup{};
    startup.cb = size;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show_;
    return startup;
  }

  std::uint32_t Start(STARTUPINFOW& startup, DWORD flags) {
    // CreateProcessW may write into the command line.
    std::wstring commandLine = ProgramCommandLine(program_);
    // The setup programs and tools keep Windows' own error boxes: the
    // launcher's error mode is not theirs to inherit.
    return ::CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_DEFAULT_ERROR_MODE | flags_ | flags, nullptr, folder_.c_str(), &startup,
                            &info_) == FALSE
               ? ::GetLastError()
               : 0;
  }

  const std::wstring& program_;
  const std::wstring& folder_;
  WORD show_;
  DWORD flags_;
  PROCESS_INFORMATION& info_;
  std::uint64_t policy_ = kPreferSystem32AlwaysOn;
  std::vector<BYTE> list_;
  DeleteListFunction delete_ = nullptr;
};

}  // namespace

DWORD StartProcess(const std::wstring& program, const std::wstring& folder, WORD show,
                   bool suspended, PROCESS_INFORMATION& info) {
  Win32PolicyStarts starts(program, folder, show, suspended ? CREATE_SUSPENDED : 0, info);
  return StartPreferringSystem32(starts);
}

}  // namespace launcher::win32
