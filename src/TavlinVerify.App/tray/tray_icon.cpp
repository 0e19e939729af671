#include "TavlinVerify.App/tray/tray_icon.h"

#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/updates/auto_updates.h"
#include "base/async/thread_pool.h"
#include "base/errors.h"
#include "base/text/utf.h"
#include "platform/environment.h"
#include "platform/shell_ui.h"
#include "platform/threads.h"
#include "platform/wide_fields.h"

namespace tavlin::app {

using namespace win32;

namespace {

enum class Phase { kNotStarted, kSettingUp, kLooping, kEnded };

struct TrayState {
  // Guards the two flags and the two actions; held only while they are
  // read or written.
  std::mutex trayLock;
  bool startupError = false;
  bool permissionsError = false;
  std::function<void()> startupRetryAction;
  std::function<void()> openPermissionsAction;
  std::string display_name_for_testing;

  // Written once by the tray thread during its set-up, read by any thread.
  std::atomic<HWND> trayWindow{nullptr};
  std::atomic<HICON> normalIcon{nullptr};
  std::atomic<HICON> warningIcon{nullptr};
  std::atomic<UINT> taskbarCreatedMessage{0};

  std::atomic<bool> started{false};
  std::atomic<Phase> phase{Phase::kNotStarted};
  std::mutex thread_mutex;
  // Never joined while the app runs: the tray thread lives until the
  // process ends, which does not wait for it.
  std::thread thread;
};

// Never destroyed: the tray thread and pool tasks use it until the end.
TrayState& State() {
  static TrayState* const state = new TrayState;
  return *state;
}

platform::ShellUi& Ui() { return platform::Get<platform::ShellUi>(); }

// A call whose last-error value is recorded: the thread's value is set to 0
// just before it and read right after it.
template <class Call>
auto Recorded(Call call) {
  platform::ShellUi& ui = Ui();
  ui.SetLastError(0);
  auto result = call();
  const DWORD error = ui.GetLastError();
  return std::pair{result, error};
}

WORD LowWord(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFFu); }

// The full path of `file_name` in the executable's directory.
std::string BesideExecutable(const std::string& file_name) {
  const std::string executable = platform::Get<platform::Environment>().GetModuleFileNameW();
  // A Linux path begins with '/'; a Windows one takes either separator.
  const bool posix = !executable.empty() && executable.front() == '/';
  const std::size_t separator = executable.find_last_of(posix ? "/" : "\\/");
  if (separator == std::string::npos) return file_name;
  return executable.substr(0, separator + 1) + file_name;
}

void RunTrayAction(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    TrayIcon::SafeCapture(std::current_exception());
  }
}

// Commands 1000 and 1003: the stored action, if any, on a pool task.
void StartStoredAction(std::function<void()> TrayState::*stored) {
  TrayState& s = State();
  std::function<void()> action;
  {
    std::lock_guard lock(s.trayLock);
    action = s.*stored;
  }
  if (!action) return;
  async::ThreadPool::Instance().Post([action = std::move(action)] { RunTrayAction(action); });
}

void AddIcon() {
  NOTIFYICONDATAW data = TrayIcon::BuildNotifyIconData(true);
  // A refusal (the shell is not ready yet) is ignored: "TaskbarCreated"
  // brings the next chance.
  Recorded([&] { return Ui().Shell_NotifyIconW(NIM_ADD, &data); });
}

}  // namespace

void TrayIcon::Initialize() {
  TrayState& s = State();
  if (s.started.exchange(true)) return;
  std::lock_guard lock(s.thread_mutex);
  s.phase.store(Phase::kSettingUp);
  try {
    s.thread = platform::Get<platform::Threads>().StartNamedThread(kThreadName, [] {
      // The thread owns a window of the desktop: it must never hang in a wait.
      async::ThreadPool::ForbidBlockingOnThisThread();
      const HRESULT joined = Ui().CoInitializeEx(COINIT_APARTMENTTHREADED);
      if (joined < 0) {
        SafeCapture(std::make_exception_ptr(
            HResultError("CoInitializeEx failed: " + FormatHex32(static_cast<std::uint32_t>(joined)),
                         joined)));
      }
      MessageLoop();
      State().phase.store(Phase::kEnded);
    });
  } catch (...) {
    // The app goes on without a tray.
    s.phase.store(Phase::kEnded);
    SafeCapture(std::current_exception());
  }
}

void TrayIcon::MessageLoop() {
  TrayState& s = State();
  platform::ShellUi& ui = Ui();
  try {
    const HINSTANCE module = Recorded([&] { return ui.GetModuleHandleW(); }).first;

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(WNDCLASSEXW);
    window_class.style = 0;
    window_class.lpfnWndProc = &TrayIcon::WndProc;
    window_class.hInstance = module;
    window_class.hCursor =
        Recorded([&] { return ui.LoadCursorW(nullptr, MakeIntResource(IDC_ARROW_ID)); }).first;
    window_class.lpszClassName = kWindowClassName;
    const auto [atom, class_error] = Recorded([&] { return ui.RegisterClassExW(&window_class); });
    if (atom == 0) {
      throw Win32Error(class_error, "RegisterClassExW failed: " + std::to_string(class_error));
    }

    // A top-level window that is never shown: the shell sends
    // "TaskbarCreated" to top-level windows only, which a message-only
    // window is not.
    const auto [window, window_error] = Recorded([&] {
      return ui.CreateWindowExW(0, kWindowClassName, kWindowTitle, 0, 0, 0, 0, 0, nullptr, nullptr,
                                module, nullptr);
    });
    s.trayWindow.store(window);
    if (window == nullptr) {
      throw Win32Error(window_error, "CreateWindowExW failed: " + std::to_string(window_error));
    }

    // Sent each time the taskbar is created anew (Explorer restarted): the
    // icons it showed are gone and must be added again.
    s.taskbarCreatedMessage.store(ui.RegisterWindowMessageW(u"TaskbarCreated"));

    s.normalIcon.store(LoadRequiredIconFile(kNormalIconFile));
    s.warningIcon.store(LoadRequiredIconFile(kWarningIconFile));

    AddIcon();

    s.phase.store(Phase::kLooping);
    MSG message{};
    for (;;) {
      // 0 is WM_QUIT, -1 a failure: either ends the loop.
      if (Recorded([&] { return ui.GetMessageW(&message, nullptr, 0, 0); }).first <= 0) break;
      ui.TranslateMessage(&message);
      ui.DispatchMessageW(&message);
    }
  } catch (...) {
    SafeCapture(std::current_exception());
  }
}

LRESULT TrayIcon::WndProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // An error must not unwind through the system's frames of the dispatch.
  try {
    return HandleMessage(window, message, w_param, l_param);
  } catch (...) {
    SafeCapture(std::current_exception());
    return 0;
  }
}

LRESULT TrayIcon::HandleMessage(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  TrayState& s = State();
  platform::ShellUi& ui = Ui();
  if (message == kCallbackMessage) {
    // Without NIM_SETVERSION the low word of lParam is the mouse message.
    const WORD mouse = LowWord(static_cast<std::uintptr_t>(l_param));
    if (mouse == WM_LBUTTONUP || mouse == WM_RBUTTONUP || mouse == WM_CONTEXTMENU) {
      ShowContextMenu();
      return 0;
    }
    return ui.DefWindowProcW(window, message, w_param, l_param);
  }
  if (message == WM_COMMAND) {
    switch (LowWord(w_param)) {
      case kRetryStartupCommand:
        StartStoredAction(&TrayState::startupRetryAction);
        return 0;
      case kCheckForUpdatesCommand:
        try {
          AutoUpdates::Update(true);
        } catch (...) {
          SafeCapture(std::current_exception());
        }
        return 0;
      case kQuitCommand:
        RemoveIcon();
        ProcessExit::Exit(0);
      case kOpenPermissionsCommand:
        StartStoredAction(&TrayState::openPermissionsAction);
        return 0;
      default:
        return ui.DefWindowProcW(window, message, w_param, l_param);
    }
  }
  if (const UINT taskbar_created = s.taskbarCreatedMessage.load();
      taskbar_created != 0 && message == taskbar_created) {
    AddIcon();
    return 0;
  }
  if (message == WM_DESTROY) {
    RemoveIcon();
    ui.PostQuitMessage(0);
    return 0;
  }
  return ui.DefWindowProcW(window, message, w_param, l_param);
}

void TrayIcon::ShowContextMenu() {
  TrayState& s = State();
  platform::ShellUi& ui = Ui();
  const HMENU menu = Recorded([&] { return ui.CreatePopupMenu(); }).first;
  if (menu == nullptr) return;
  // Destroyed on every way out, a failing command included; the quit
  // command ends the process first.
  struct MenuOwner {
    HMENU menu;
    ~MenuOwner() {
      Recorded([&] { return Ui().DestroyMenu(menu); });
    }
  } owner{menu};

  bool startup_error = false;
  bool permissions_error = false;
  {
    std::lock_guard lock(s.trayLock);
    startup_error = s.startupError;
    permissions_error = s.permissionsError;
  }
  auto command = [&](UINT id, const char16_t* text) {
    Recorded([&] { return ui.AppendMenuW(menu, MF_STRING, id, text); });
  };
  auto separator = [&] { Recorded([&] { return ui.AppendMenuW(menu, MF_SEPARATOR, 0, u""); }); };
  if (permissions_error) {
    command(kOpenPermissionsCommand, u"Location permissions not granted, click to open settings...");
    separator();
  }
  if (startup_error) {
    command(kRetryStartupCommand, u"Error starting plugin, click to retry...");
    separator();
  }
  command(kCheckForUpdatesCommand, u"Check for updates...");
  command(kQuitCommand, u"Quit");

  POINT cursor{0, 0};
  if (Recorded([&] { return ui.GetCursorPos(&cursor); }).first == 0) cursor = POINT{0, 0};
  const HWND window = s.trayWindow.load();
  // The menu closes when the user clicks elsewhere only while its owner is
  // the foreground window.
  Recorded([&] { return ui.SetForegroundWindow(window); });
  const BOOL chosen = Recorded([&] {
    return ui.TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_RETURNCMD, cursor.x,
                               cursor.y, window);
  }).first;
  // Lets the menu's own loop end properly before anything else runs.
  Recorded([&] { return ui.PostMessageW(window, WM_NULL, 0, 0); });
  if (chosen != 0) {
    HandleMessage(window, WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(chosen)), 0);
  }
}

void TrayIcon::UpdateIcon() {
  try {
    if (State().trayWindow.load() == nullptr) return;
    NOTIFYICONDATAW data = BuildNotifyIconData(false);
    Recorded([&] { return Ui().Shell_NotifyIconW(NIM_MODIFY, &data); });
  } catch (...) {
    SafeCapture(std::current_exception());
  }
}

NOTIFYICONDATAW TrayIcon::BuildNotifyIconData(bool add) {
  TrayState& s = State();
  bool warning = false;
  std::string display_name;
  {
    std::lock_guard lock(s.trayLock);
    warning = s.startupError || s.permissionsError;
    display_name = s.display_name_for_testing;
  }
  if (display_name.empty()) display_name = Brand::BrandDisplayName();

  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(NOTIFYICONDATAW);
  data.hWnd = s.trayWindow.load();
  data.uID = kIconId;
  data.uFlags = add ? NIF_MESSAGE | NIF_ICON | NIF_TIP : NIF_ICON | NIF_TIP;
  data.uCallbackMessage = add ? kCallbackMessage : 0;
  data.hIcon = warning ? s.warningIcon.load() : s.normalIcon.load();
  platform::SetWideField(data.szTip, std::size(data.szTip), display_name);
  return data;
}

void TrayIcon::RemoveIcon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(NOTIFYICONDATAW);
  data.hWnd = State().trayWindow.load();
  data.uID = kIconId;
  Recorded([&] { return Ui().Shell_NotifyIconW(NIM_DELETE, &data); });
}

void TrayIcon::SetStartupError(bool value) {
  TrayState& s = State();
  {
    std::lock_guard lock(s.trayLock);
    s.startupError = value;
  }
  UpdateIcon();
}

void TrayIcon::SetPermissionsError(bool value) {
  TrayState& s = State();
  {
    std::lock_guard lock(s.trayLock);
    s.permissionsError = value;
  }
  UpdateIcon();
}

bool TrayIcon::startupError() {
  TrayState& s = State();
  std::lock_guard lock(s.trayLock);
  return s.startupError;
}

bool TrayIcon::permissionsError() {
  TrayState& s = State();
  std::lock_guard lock(s.trayLock);
  return s.permissionsError;
}

void TrayIcon::SetStartupRetryAction(std::function<void()> action) {
  TrayState& s = State();
  std::lock_guard lock(s.trayLock);
  s.startupRetryAction = std::move(action);
}

void TrayIcon::SetOpenPermissionsAction(std::function<void()> action) {
  TrayState& s = State();
  std::lock_guard lock(s.trayLock);
  s.openPermissionsAction = std::move(action);
}

HICON TrayIcon::LoadRequiredIconFile(const std::string& file_name) {
  const std::string path = BesideExecutable(file_name);
  if (HICON icon = LoadIconForTray(path)) return icon;
  throw InvalidOperationError("Failed to load required tray icon file '" + path + "'.");
}

HICON TrayIcon::LoadIconForTray(const std::string& path) {
  platform::ShellUi& ui = Ui();
  const std::u16string wide_path = text::Utf8ToUtf16(path);
  const DWORD attributes = ui.GetFileAttributesW(wide_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }

  // The small-icon size follows the display's scaling (the manifest makes
  // the program per-monitor DPI aware).
  const int cx = ui.GetSystemMetrics(SM_CXSMICON);
  const int cy = ui.GetSystemMetrics(SM_CYSMICON);
  auto load = [&](int width, int height) {
    return static_cast<HICON>(Recorded([&] {
      return ui.LoadImageW(nullptr, wide_path.c_str(), IMAGE_ICON, width, height, LR_LOADFROMFILE);
    }).first);
  };
  const std::string requested = std::to_string(cx) + "x" + std::to_string(cy);

  if (HICON icon = load(cx, cy)) return icon;
  if (HICON icon = TryExtractSmallIcon(path)) {
    SafeCaptureMessage("Tray icon load fallback used: TryLoadIcon failed for requested size " +
                           requested + ", TryExtractSmallIcon succeeded for '" + path + "'.",
                       SentryLevel::Info);
    return icon;
  }
  SafeCaptureMessage("Tray icon loader warning: TryLoadIcon failed for requested size " + requested +
                         " and TryExtractSmallIcon also failed for '" + path +
                         "'. Entering size fallback logic.",
                     SentryLevel::Warning);
  for (const int size : {16, 20, 24, 28, 32, 40, 48, 64, 96, 128, 256}) {
    // That square size was the first attempt.
    if (size == cx && cx == cy) continue;
    if (HICON icon = load(size, size)) return icon;
  }
  // The file's first image at its own size.
  return load(0, 0);
}

HICON TrayIcon::TryExtractSmallIcon(const std::string& path) {
  const std::u16string wide_path = text::Utf8ToUtf16(path);
  HICON small_icon = nullptr;
  const UINT extracted =
      Recorded([&] { return Ui().ExtractIconExW(wide_path.c_str(), 0, nullptr, &small_icon, 1); })
          .first;
  return extracted != 0 && small_icon != nullptr ? small_icon : nullptr;
}

void TrayIcon::SafeCapture(std::exception_ptr error) noexcept {
  try {
    ErrorReporting::CaptureException(std::move(error));
  } catch (...) {
    // Reporting a failure must never become one.
  }
}

void TrayIcon::SafeCaptureMessage(std::string text, SentryLevel level) noexcept {
  try {
    ErrorReporting::CaptureMessage(std::move(text), level);
  } catch (...) {
    // Reporting a failure must never become one.
  }
}

HWND TrayIcon::trayWindow() { return State().trayWindow.load(); }
HICON TrayIcon::normalIcon() { return State().normalIcon.load(); }
HICON TrayIcon::warningIcon() { return State().warningIcon.load(); }
UINT TrayIcon::taskbarCreatedMessage() { return State().taskbarCreatedMessage.load(); }

void TrayIcon::ResetForTesting() {
  TrayState& s = State();
  {
    std::lock_guard lock(s.thread_mutex);
    if (s.thread.joinable()) {
      while (s.phase.load() == Phase::kSettingUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (s.phase.load() == Phase::kLooping) {
        Ui().PostMessageW(s.trayWindow.load(), WM_QUIT, 0, 0);
      }
      s.thread.join();
    }
  }
  {
    std::lock_guard lock(s.trayLock);
    s.startupError = false;
    s.permissionsError = false;
    s.startupRetryAction = nullptr;
    s.openPermissionsAction = nullptr;
    s.display_name_for_testing.clear();
  }
  s.trayWindow.store(nullptr);
  s.normalIcon.store(nullptr);
  s.warningIcon.store(nullptr);
  s.taskbarCreatedMessage.store(0);
  s.phase.store(Phase::kNotStarted);
  s.started.store(false);
}

bool TrayIcon::ThreadEndedForTesting() { return State().phase.load() == Phase::kEnded; }

void TrayIcon::SetDisplayNameForTesting(std::string name) {
  TrayState& s = State();
  std::lock_guard lock(s.trayLock);
  s.display_name_for_testing = std::move(name);
}

}  // namespace tavlin::app
