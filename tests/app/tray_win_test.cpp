// The tray with the real notification area (under Wine and Xvfb in CI): the
// tray thread adds its icon, a menu opened on the icon is answered with keys
// sent by SendInput, quit deletes the icon and ends the process with code 0,
// and the open menu is kept as a screenshot under the test artifacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TavlinVerify.App/tray/tray_icon.h"
#include "app/update_test_support.h"
#include "base/async/thread_pool.h"
#include "fakes/fake_error_reporting.h"
#include "platform/environment.h"
#include "platform/seam.h"
#include "platform/shell_ui.h"
#include "platform/threads.h"
#include "platform/windows/wide_text.h"
#include "support/error_recorder.h"

#include "platform/windows/win32_api.h"

#include <objbase.h>
#include <shellapi.h>

namespace tavlin::testing {
namespace {

using app::TrayIcon;
namespace w32 = ::tavlin::win32;

// The real calls, with what the tray thread did recorded on the way.
class RecordingShellUi final : public platform::ShellUi {
 public:
  // One forwarded Shell_NotifyIconW call. The result is the shell's own answer, so a refused call
  // is recorded too, with 0, and the icon is the handle found in the caller's structure at that
  // moment.
  struct Notify {
    w32::DWORD message;
    w32::BOOL result;
    w32::HICON icon;
  };
  // Returns a copy taken under the lock, because the tray thread may append while the test thread
  // reads. Two calls can give lists of different lengths, but entries are only ever appended, so
  // an index seen once stays valid.
  std::vector<Notify> notifies() const {
    std::lock_guard lock(mutex_);
    return notifies_;
  }
  // Counts only calls the shell accepted: a refused NIM_ADD leaves this false. The loop walks a
  // copy, so the mutex is not held during the search.
  bool Notified(w32::DWORD message) const {
    for (const Notify& n : notifies()) {
      if (n.message == message && n.result != 0) return true;
    }
    return false;
  }
  // Holds what each menu returned, in order of closing: the chosen command, or 0 when the menu was
  // dismissed.
  std::vector<w32::BOOL> tracked() const {
    std::lock_guard lock(mutex_);
    return tracked_;
  }
  int menus_destroyed() const { return menus_destroyed_.load(); }
  std::string class_thread_name() const {
    std::lock_guard lock(mutex_);
    return class_thread_name_;
  }
  // Stays APTTYPE_CURRENT until a window class has been registered on a thread with an apartment.
  APTTYPE class_thread_apartment() const { return apartment_.load(); }

  w32::HINSTANCE GetModuleHandleW() override { return real_.GetModuleHandleW(); }
  w32::DWORD GetLastError() override { return real_.GetLastError(); }
  void SetLastError(w32::DWORD code) override { real_.SetLastError(code); }
  w32::DWORD GetFileAttributesW(const w32::WCHAR* path) override {
    return real_.GetFileAttributesW(path);
  }
  w32::HRESULT CoInitializeEx(w32::DWORD flags) override { return real_.CoInitializeEx(flags); }
  w32::HCURSOR LoadCursorW(w32::HINSTANCE instance, const w32::WCHAR* name) override {
    return real_.LoadCursorW(instance, name);
  }
  // Class registration doubles as the probe for the tray thread. Both CoGetApartmentType and
  // GetCurrentThreadName describe the calling thread, so they have to be asked inside this call
  // and not later from the test.
  w32::ATOM RegisterClassExW(const w32::WNDCLASSEXW* window_class) override {
    const w32::ATOM atom = real_.RegisterClassExW(window_class);
    KeepingLastError([&] {
      APTTYPE type{};
      APTTYPEQUALIFIER qualifier{};
      // When the thread has no COM apartment the query fails and the initial value stays, which
      // the apartment check in the test then rejects.
      if (::CoGetApartmentType(&type, &qualifier) == S_OK) apartment_.store(type);
      std::lock_guard lock(mutex_);
      class_thread_name_ = platform::GetCurrentThreadName();
    });
    return atom;
  }
  w32::HWND CreateWindowExW(w32::DWORD ex_style, const w32::WCHAR* class_name,
                            const w32::WCHAR* window_name, w32::DWORD style, int x, int y, int width,
                            int height, w32::HWND parent, w32::HMENU menu, w32::HINSTANCE instance,
                            void* param) override {
    return real_.CreateWindowExW(ex_style, class_name, window_name, style, x, y, width, height,
                                 parent, menu, instance, param);
  }
  w32::UINT RegisterWindowMessageW(const w32::WCHAR* name) override {
    return real_.RegisterWindowMessageW(name);
  }
  w32::BOOL GetMessageW(w32::MSG* message, w32::HWND window, w32::UINT filter_min,
                        w32::UINT filter_max) override {
    return real_.GetMessageW(message, window, filter_min, filter_max);
  }
  w32::BOOL TranslateMessage(const w32::MSG* message) override {
    return real_.TranslateMessage(message);
  }
  w32::LRESULT DispatchMessageW(const w32::MSG* message) override {
    return real_.DispatchMessageW(message);
  }
  w32::LRESULT DefWindowProcW(w32::HWND window, w32::UINT message, w32::WPARAM w_param,
                              w32::LPARAM l_param) override {
    return real_.DefWindowProcW(window, message, w_param, l_param);
  }
  void PostQuitMessage(int exit_code) override { real_.PostQuitMessage(exit_code); }
  w32::BOOL PostMessageW(w32::HWND window, w32::UINT message, w32::WPARAM w_param,
                         w32::LPARAM l_param) override {
    return real_.PostMessageW(window, message, w_param, l_param);
  }
  w32::BOOL Shell_NotifyIconW(w32::DWORD message, w32::NOTIFYICONDATAW* data) override {
    // The shell is called before the entry is stored, so a test that finds the entry knows the
    // call has finished and can rely on its result.
    const w32::BOOL result = real_.Shell_NotifyIconW(message, data);
    KeepingLastError([&] {
      {
        // The inner block gives the mutex back before the print, so readers on the test thread do
        // not wait for the error stream.
        std::lock_guard lock(mutex_);
        notifies_.push_back({message, result, data->hIcon});
      }
      // Seen by the death test, whose process ends right after.
      if (message == NIM_DELETE) std::fprintf(stderr, "NIM_DELETE of icon %u -> %d\n", data->uID, result);
    });
    return result;
  }
  w32::HMENU CreatePopupMenu() override { return real_.CreatePopupMenu(); }
  w32::BOOL AppendMenuW(w32::HMENU menu, w32::UINT flags, w32::UINT_PTR id,
                        const w32::WCHAR* text) override {
    return real_.AppendMenuW(menu, flags, id, text);
  }
  w32::BOOL GetCursorPos(w32::POINT* point) override { return real_.GetCursorPos(point); }
  w32::BOOL SetForegroundWindow(w32::HWND window) override {
    return real_.SetForegroundWindow(window);
  }
  w32::BOOL TrackPopupMenuEx(w32::HMENU menu, w32::UINT flags, int x, int y,
                             w32::HWND owner) override {
    // This call blocks while the menu is open. The mutex is taken only afterwards, so the test
    // thread can go on reading the records while it looks at the menu and sends keys.
    const w32::BOOL chosen = real_.TrackPopupMenuEx(menu, flags, x, y, owner);
    KeepingLastError([&] {
      std::lock_guard lock(mutex_);
      tracked_.push_back(chosen);
    });
    return chosen;
  }
  w32::BOOL DestroyMenu(w32::HMENU menu) override {
    const w32::BOOL destroyed = real_.DestroyMenu(menu);
    // Only successful calls count. The counter is atomic and needs no lock, and the tests use it
    // as the sign that the tray has finished with a menu.
    if (destroyed) ++menus_destroyed_;
    return destroyed;
  }
  int GetSystemMetrics(int index) override { return real_.GetSystemMetrics(index); }
  w32::HANDLE LoadImageW(w32::HINSTANCE instance, const w32::WCHAR* name, w32::UINT type,
                         int width, int height, w32::UINT flags) override {
    return real_.LoadImageW(instance, name, type, width, height, flags);
  }
  w32::UINT ExtractIconExW(const w32::WCHAR* file, int index, w32::HICON* large_icons,
                           w32::HICON* small_icons, w32::UINT count) override {
    return real_.ExtractIconExW(file, index, large_icons, small_icons, count);
  }

 private:
  // Recording must not change what the caller reads as the call's last error.
  template <class Record>
  void KeepingLastError(Record record) {
    // Has to be the first statement: locking, growing a vector, printing or a COM query may each
    // replace the thread's last error.
    const DWORD error = ::GetLastError();
    record();
    ::SetLastError(error);
  }

  // The target of the forwarding calls is the system implementation, bound while this object is
  // constructed, which in the fixture happens before the object is installed as the override.
  platform::ShellUi& real_ = platform::System<platform::ShellUi>();
  // Guards the two vectors and the thread name. The two atomics are read and written without it.
  // It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Notify> notifies_;
  std::vector<w32::BOOL> tracked_;
  std::atomic<int> menus_destroyed_{0};
  std::string class_thread_name_;
  std::atomic<APTTYPE> apartment_{APTTYPE_CURRENT};
};

// Sends each key as a press and a release, in the order given. SendInput feeds the session's input
// and names no target window, so the menu must already be open and have the keyboard. A failed
// ASSERT leaves only this function, and the caller goes on to its own checks.
void PressKeys(std::initializer_list<WORD> keys) {
  for (const WORD key : keys) {
    INPUT press[2] = {};
    press[0].type = INPUT_KEYBOARD;
    press[0].ki.wVk = key;
    press[1] = press[0];
    press[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // SendInput returns how many events it inserted. Fewer than 2 means that the press or the
    // release did not get through.
    ASSERT_EQ(::SendInput(2, press, sizeof(INPUT)), 2u);
    // Gives the menu time to handle one key before the next arrives, for example to move the
    // highlight before Enter selects it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The popup menu on the screen, if one is shown.
HWND ShownMenu() {
  // Windows uses the class name #32768 for popup menus. The search covers the top-level windows of
  // the desktop and not just this process, so another program's open menu would be found as well.
  HWND menu = ::FindWindowW(L"#32768", nullptr);
  return menu != nullptr && ::IsWindowVisible(menu) ? menu : nullptr;
}

// Prefers the folder named by the environment variable and otherwise uses test-artifacts beside
// the program: C:\t\tests.exe gives C:\t\test-artifacts.
std::wstring ArtifactsDirectory() {
  std::wstring directory;
  if (const auto set = platform::Get<platform::Environment>().GetEnvironmentVariableW("TAVLIN_TEST_ARTIFACTS")) {
    directory = platform::windows::Widen(*set);
  } else {
    const std::string program = platform::Get<platform::Environment>().GetModuleFileNameW();
    directory = platform::windows::Widen(program.substr(0, program.find_last_of("\\/"))) + L"\\test-artifacts";
  }
  // The variable may be written with forward slashes. CreateDirectoryW makes just the last level
  // and also fails when the folder exists, so its result is not used; a folder that is really
  // missing shows when the file cannot be opened.
  std::replace(directory.begin(), directory.end(), L'/', L'\\');
  ::CreateDirectoryW(directory.c_str(), nullptr);
  return directory;
}

// The whole screen as a 24-bit BMP file, captured with GDI.
std::string SaveScreenshot(const std::wstring& name) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap owns the pixel memory that bits points to. The pixels must therefore be written to
  // the file before DeleteObject, and the bitmap must be selected out of the device context before
  // it is deleted.
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  // GDI may batch drawing calls, so the flush that follows is needed before the pixels are read
  // directly through the pointer.
  const BOOL copied = ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  ::GdiFlush();
  // Rows in a BMP are padded to a multiple of 4 bytes. A width of 1022 gives 3066 bytes of pixels,
  // 3069 after adding 3, and 3068 once the low two bits are cleared; a width of 1024 stays at
  // 3072.
  const DWORD row = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD image_size = row * static_cast<DWORD>(height);
  info.bmiHeader.biSizeImage = image_size;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels start right after the two headers, at 14 + 40 = 54. A 1024 by 768 screen has 3072 *
  // 768 = 2359296 bytes of pixels, so the file size is 2359350.
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + image_size;

  const std::wstring path = ArtifactsDirectory() + L"\\" + name;
  std::ofstream out(path.c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
  out.write(static_cast<const char*>(bits), image_size);
  // Both the screen copy and the writes have to succeed. Otherwise the caller gets an empty path,
  // even if a file was created.
  const bool written = copied && out.good();
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return written ? platform::windows::Narrow(path) : std::string();
}

// Runs the real tray thread, window and icon with recording in between. The tray's state is
// static, so each test has to leave it reset for the next one in the same process.
class TrayWinTest : public ::testing::Test {
 protected:
  // UnregisterClassW fails while a window of the class exists, so it comes last. The quit test
  // starts the tray only in its child process, so in the parent these calls run on a tray that was
  // never initialized.
  void TearDown() override {
    TrayIcon::RemoveIcon();
    TrayIcon::ResetForTesting();
    // The ended thread's window went with it; the next test registers again.
    ::UnregisterClassW(L"TavlinVerifyTrayWindow", ::GetModuleHandleW(nullptr));
  }

  void StartTray() {
    TrayIcon::Initialize();
    // Also ends the wait when an error was reported, so that a failure on the tray thread shows
    // its message at once and not as a timeout. A refusal by the shell that is not reported runs
    // out the wait.
    ASSERT_TRUE(WaitUntil([&] { return ui.Notified(NIM_ADD) || !reports.captures().empty(); }))
        << "the icon was not added";
    ASSERT_TRUE(reports.captures().empty()) << reports.ExceptionMessages().front();
    ASSERT_TRUE(ui.Notified(NIM_ADD)) << "the shell refused the icon";
  }
  HWND TrayWindow() const { return reinterpret_cast<HWND>(TrayIcon::trayWindow()); }
  // Opens the menu as a click on the icon does, and waits until it shows.
  void OpenMenu() {
    // Has the form in which the shell reports a mouse event on an icon: the icon's id in wParam
    // and the mouse message in lParam. It is posted because SendMessageW would not return until
    // the handler did, and the handler stays in the menu until it closes.
    ASSERT_TRUE(::PostMessageW(TrayWindow(), TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_RBUTTONUP));
    ASSERT_TRUE(WaitUntil([] { return ShownMenu() != nullptr; })) << "no menu was shown";
    // Let it paint before it is looked at or answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  RecordingShellUi ui;
  RecordingErrorReporting reports;
  // The real update check, over a feed with nothing newer.
  RecordedUpdateRuns updates;

 private:
  // Declared after the recorder so that it is destroyed first: the override is gone before the
  // object it points to.
  platform::ScopedOverride<platform::ShellUi> use_{ui};
};

// Follows one start with a startup error set from the window and its thread through the icon image
// to the menu entry that this error adds.
TEST_F(TrayWinTest, TheTrayThreadAddsItsIconAndAnEntryChosenWithKeysRuns) {
  std::atomic<int> retries{0};
  std::atomic<bool> on_pool{false};
  TrayIcon::SetStartupRetryAction([&] {
    // Stored before the counter goes up, so once the test sees retries at 1 this flag already
    // holds its final value. Both are atomic because the action runs on another thread than the
    // test.
    on_pool = async::ThreadPool::OnWorkerThread();
    ++retries;
  });
  TrayIcon::SetStartupError(true);  // before the window: no call, the first add shows the warning
  StartTray();

  // A hidden top-level window of the class, on the named single-threaded-apartment thread.
  HWND window = TrayWindow();
  // FindWindowW does not find message-only windows, so a match also proves an ordinary top-level
  // window. The tray needs one, since the shell broadcasts TaskbarCreated to top-level windows.
  EXPECT_EQ(::FindWindowW(L"TavlinVerifyTrayWindow", L"TavlinVerifyTray"), window);
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(::GetAncestor(window, GA_PARENT), ::GetDesktopWindow());
  // System cursors are shared, so loading the arrow again gives the same handle and the two can be
  // compared directly.
  EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(window, GCLP_HCURSOR)),
            ::LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(ui.class_thread_name(), "TavlinVerifyTray");
  // The process's first single-threaded apartment is its main one.
  EXPECT_TRUE(ui.class_thread_apartment() == APTTYPE_STA ||
              ui.class_thread_apartment() == APTTYPE_MAINSTA)
      << ui.class_thread_apartment();
  EXPECT_NE(TrayIcon::taskbarCreatedMessage(), 0u);
  // Registering the same name again gives the same message number, so the test can get the
  // expected value for itself.
  EXPECT_EQ(TrayIcon::taskbarCreatedMessage(), ::RegisterWindowMessageW(L"TaskbarCreated"));

  // The added image is the warning one, at the small-icon size.
  ASSERT_FALSE(ui.notifies().empty());
  // Looks at the very first call: the warning image has to be in the add itself and not arrive
  // with a later NIM_MODIFY.
  EXPECT_EQ(ui.notifies()[0].icon, TrayIcon::warningIcon());
  // GetIconInfo creates new bitmaps that the caller owns, which is why both are deleted after the
  // size check.
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(reinterpret_cast<HICON>(TrayIcon::warningIcon()), &info));
  BITMAP color{};
  ASSERT_TRUE(::GetObjectW(info.hbmColor, sizeof(color), &color));
  EXPECT_EQ(color.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(color.bmHeight, ::GetSystemMetrics(SM_CYSMICON));
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);

  OpenMenu();
  // Taken before any key is sent, since the choice closes the menu.
  const std::string screenshot = SaveScreenshot(L"tray-menu.bmp");
  ASSERT_FALSE(screenshot.empty());
  std::printf("screenshot of the open menu: %s\n", screenshot.c_str());

  // The first entry: "Error starting plugin, click to retry...".
  PressKeys({VK_DOWN, VK_RETURN});
  ASSERT_TRUE(WaitUntil([&] { return retries == 1; })) << "the retry action did not run";
  EXPECT_TRUE(on_pool);
  // Needs no wait: the recorder stores the choice before TrackPopupMenuEx returns to the tray, so
  // before the retry action can start. Destroying the menu may come after the action has begun on
  // the pool, so the checks below do wait.
  EXPECT_EQ(ui.tracked(), std::vector<w32::BOOL>{TrayIcon::kRetryStartupCommand});
  EXPECT_TRUE(WaitUntil([&] { return ui.menus_destroyed() == 1; }));
  EXPECT_TRUE(WaitUntil([] { return ShownMenu() == nullptr; }));
  EXPECT_TRUE(reports.captures().empty());
}

// Dismissal makes the menu call return 0. The destroyed menu is the event to wait for, because no
// command runs that could be observed.
TEST_F(TrayWinTest, EscapeDismissesTheMenuAndNothingRuns) {
  StartTray();
  OpenMenu();
  PressKeys({VK_ESCAPE});
  ASSERT_TRUE(WaitUntil([&] { return ui.menus_destroyed() == 1; }));
  EXPECT_EQ(ui.tracked(), std::vector<w32::BOOL>{0});
  EXPECT_TRUE(updates.calls().empty());
}

// Body of the death test, run in its child process. Every failed wait simply returns: the child
// then does not exit by the quit command, and EXPECT_EXIT reports that in the parent.
void QuitWithKeys(RecordingShellUi& ui) {
  TrayIcon::Initialize();
  if (!WaitUntil([&] { return ui.Notified(NIM_ADD); })) return;
  ::PostMessageW(reinterpret_cast<HWND>(TrayIcon::trayWindow()), TrayIcon::kCallbackMessage,
                 TrayIcon::kIconId, WM_RBUTTONUP);
  if (!WaitUntil([] { return ShownMenu() != nullptr; })) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // "Check for updates...", then "Quit".
  PressKeys({VK_DOWN, VK_DOWN, VK_RETURN});
  // The quit command ends the process; this wait only bounds a failure.
  WaitUntil([] { return false; }, std::chrono::seconds(20));
}

TEST_F(TrayWinTest, QuitRemovesTheIconAndEndsTheProcessWithCodeZero) {
  // The threadsafe style starts the test program afresh for the child and does not rely on a fork
  // of a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Matches the line that the recorder prints on NIM_DELETE: icon id 1, result 1 for success. The
  // wording there and this pattern have to change together.
  EXPECT_EXIT(QuitWithKeys(ui), ::testing::ExitedWithCode(0),
              "NIM_DELETE of icon 1 -> 1");
}

TEST_F(TrayWinTest, ClosingTheWindowRemovesTheIconAndEndsTheLoop) {
  StartTray();
  // The default processing of WM_CLOSE destroys the window: WM_DESTROY.
  ASSERT_TRUE(::PostMessageW(TrayWindow(), WM_CLOSE, 0, 0));
  // Once the thread has ended, all its calls are recorded, so the deletion can be checked without
  // another wait.
  ASSERT_TRUE(WaitUntil([] { return TrayIcon::ThreadEndedForTesting(); }));
  EXPECT_TRUE(ui.Notified(NIM_DELETE));
  EXPECT_TRUE(reports.captures().empty());
}

TEST_F(TrayWinTest, TaskbarCreatedAddsTheIconAgain) {
  StartTray();
  // As after an Explorer restart: the icon is gone, the message arrives.
  TrayIcon::RemoveIcon();
  ASSERT_TRUE(ui.Notified(NIM_DELETE));
  // Taken after the deletion, so any growth comes from the posted message. With one add and one
  // delete recorded this is 2, and the wait ends at 3. The deletion is needed because the shell
  // refuses to add an id that is already present.
  const std::size_t before = ui.notifies().size();
  ASSERT_TRUE(::PostMessageW(TrayWindow(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return ui.notifies().size() > before; }));
  EXPECT_EQ(ui.notifies().back().message, NIM_ADD);
  EXPECT_NE(ui.notifies().back().result, 0);
}

TEST_F(TrayWinTest, TheIconFilesLoadAtTheSmallIconSizeAndABadFileFallsThrough) {
  const std::string program = platform::Get<platform::Environment>().GetModuleFileNameW();
  // The + 1 keeps the trailing separator, so file names can be appended directly.
  const std::string directory = program.substr(0, program.find_last_of("\\/") + 1);
  const auto icon = reinterpret_cast<HICON>(TrayIcon::LoadIconForTray(directory + "tray.ico"));
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(TrayIcon::TryExtractSmallIcon(directory + "tray-warning.ico"), nullptr);
  EXPECT_TRUE(reports.captures().empty());

  // A file that holds no icon goes through every fallback and loads nothing.
  const std::string bad = directory + "not-an-icon.ico";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(bad) << "plain text";
  EXPECT_EQ(TrayIcon::LoadIconForTray(bad), nullptr);
  ::DeleteFileW(platform::windows::Widen(bad).c_str());
  // The good files left no report, so this one belongs to the bad file: all its failed fallbacks
  // together give a single warning.
  ASSERT_EQ(reports.captures().size(), 1u);
  EXPECT_EQ(reports.captures()[0].level, app::SentryLevel::Warning);
}

TEST(AppResourcesWinTest, TheProgramCarriesItsIconAndItsPerMonitorDpiManifest) {
  HMODULE self = ::GetModuleHandleW(nullptr);
  EXPECT_NE(::LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0), nullptr);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* text = static_cast<const char*>(::LockResource(::LoadResource(self, found)));
  // Resource data has no terminating zero, so the length must come from SizeofResource. The
  // searches begin at the > that ends the opening tag, so attributes inside the tag do not matter.
  const std::string manifest(text, ::SizeofResource(self, found));
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
  EXPECT_NE(manifest.find(">true/PM</dpiAware>"), std::string::npos);
  // The loader applied it: the process is per-monitor aware.
  EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace tavlin::testing
