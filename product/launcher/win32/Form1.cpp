#include "launcher/win32/Form1.h"

#include <exception>

#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/win32/UniqueHandle.h"
#include "resources/ResourceIds.h"

namespace launcher::win32 {
namespace {

constexpr wchar_t kClassName[] = L"Form1";
constexpr wchar_t kCaption[] = L"Drivers & Utilities";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;  // never WS_VISIBLE
constexpr int kClientWidthTwips = 4590;
constexpr int kClientHeightTwips = 2130;
constexpr int kTwipsPerInch = 1440;

struct Form1State {
  Platform& platform;
  Actions& actions;
  bool ran = false;
  // What the run raised, carried past user32 to RunForm1, which rethrows it
  // once the message loop has ended (a quit message still queued would close
  // the fatal-error message at once).
  std::exception_ptr failure{};
};

void ReleaseScreenDC(HDC dc) { ::ReleaseDC(nullptr, dc); }
using ScreenDC = UniqueHandle<HDC, &ReleaseScreenDC>;

LRESULT CALLBACK Form1Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* creation =
          reinterpret_cast<const CREATESTRUCTW*>(lParam);  // NOLINT(performance-no-int-to-ptr)
      auto& state = *static_cast<Form1State*>(creation->lpCreateParams);
      try {
        RunSequence(state.platform, state.actions);
      } catch (...) {
        state.failure = std::current_exception();
      }
      state.ran = true;
      // Close once creation has finished; failing that, refuse creation,
      // which destroys the window all the same.
      return ::PostMessageW(window, WM_CLOSE, 0, 0) != FALSE ? 0 : -1;
    }
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

void RegisterForm1Class(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = Form1Procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_LAUNCHER),
                                                      IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                      ::GetSystemMetrics(SM_CYICON), LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(
      ::LoadImageW(instance, MAKEINTRESOURCEW(IDI_LAUNCHER), IMAGE_ICON,
                   ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a system colour index stands in for a brush
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  if (::RegisterClassExW(&windowClass) == 0) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, "The launcher's window class could not be registered");
  }
}

// The window's outer rectangle for the fixed client area, centred on the
// primary screen.
RECT Form1Placement() {
  int dpiX = 96;
  int dpiY = 96;
  if (const ScreenDC screen{::GetDC(nullptr)}) {
    dpiX = ::GetDeviceCaps(screen.Get(), LOGPIXELSX);
    dpiY = ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
  }
  RECT frame{0, 0, ::MulDiv(kClientWidthTwips, dpiX, kTwipsPerInch),
             ::MulDiv(kClientHeightTwips, dpiY, kTwipsPerInch)};
  ::AdjustWindowRect(&frame, kStyle, FALSE);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return RECT{left, top, left + width, top + height};
}

}  // namespace

int RunForm1(HINSTANCE instance, Platform& platform, Actions& actions) noexcept {
  return RunReportingErrors(actions, [instance, &platform, &actions] {
    Form1State state{platform, actions};
    RegisterForm1Class(instance);
    const RECT placement = Form1Placement();
    const HWND window =
        ::CreateWindowExW(0, kClassName, kCaption, kStyle, placement.left, placement.top,
                          placement.right - placement.left, placement.bottom - placement.top,
                          nullptr, nullptr, instance, &state);
    if (window == nullptr && !state.ran) {
      const DWORD error = ::GetLastError();
      throw LauncherError(error, "The launcher's window could not be created");
    }
    MSG message;
    while (window != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (state.failure) std::rethrow_exception(state.failure);
    return kExitCompleted;
  });
}

}  // namespace launcher::win32
