/*
 * Keeps window classes, windows, queues, menus and icons in maps behind one mutex and uses counted
 * numbers as their handles, which are looked up but not dereferenced. A caller registers a class,
 * creates a window of it, adds an icon for that window and then runs GetMessageW and
 * DispatchMessageW on the thread that created the window. A scripted click waits in clicks_ until
 * GetMessageW delivers it, which moves its command to choices_, where the next TrackPopupMenuEx
 * takes it. Methods ending in Locked expect the caller to hold the mutex. Error codes and the COM
 * mode are kept per thread, outside the object.
 */
#include "platform/linux/shell_ui_standin.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "base/text/utf.h"
#include "platform/icon_directory.h"
#include "platform/linux/json_reading.h"
#include "platform/linux/machine_profile.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

// Set by failing calls and by SetLastError. A successful call leaves the old code in place, so it
// means something only right after a failure, and some failures, such as adding an icon twice, do
// not set it.
thread_local DWORD last_error = 0;
// The COM apartment that the thread has joined, if any.
thread_local std::optional<DWORD> apartment;

// The kernel's thread id. It is both the key of queues_ and the owner stored in each Window, which
// is how a posted message finds its thread.
DWORD CurrentThread() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

std::u16string Text(const WCHAR* text) {
  if (text == nullptr) return {};
  return std::u16string(text);
}

// An integer resource id (MAKEINTRESOURCEW) rather than a text.
bool IsIntResource(const WCHAR* name) { return reinterpret_cast<std::uintptr_t>(name) >> 16 == 0; }

// "/opt/app/tray.ico" gives "tray.ico"; a path without a slash is returned whole.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty result means that the file could not be opened. A file without content gives an empty
// string instead.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

void ShellUiStandIn::ScriptMenuChoice(std::chrono::milliseconds after_first_add, UINT command) {
  std::lock_guard lock(mutex_);
  // Keeps clicks_ in order of time, because NextClickLocked looks only at the front. Equal times
  // keep the order in which they were scripted: 200 added to 100, 200, 300 goes between 200 and
  // 300.
  const auto later = std::upper_bound(
      clicks_.begin(), clicks_.end(), after_first_add,
      [](std::chrono::milliseconds at, const Click& click) { return at < click.after_first_add; });
  clicks_.insert(later, Click{after_first_add, command});
  // A thread may be asleep until a later click, or without a deadline. It has to wake and work out
  // its wait again, as the new click may be the earlier one.
  for (auto& [thread, queue] : queues_) queue.wake.notify_all();
}

// The line is built first and written with one call, so that lines from several threads do not
// mix. It takes no lock itself, since its callers already hold mutex_.
void ShellUiStandIn::Log(const std::string& line) {
  const std::string text = "[tray] " + line + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

HINSTANCE ShellUiStandIn::GetModuleHandleW() {
  // Any stable non-null value: nothing dereferences it.
  static char module_marker;
  return reinterpret_cast<HINSTANCE>(&module_marker);
}

DWORD ShellUiStandIn::GetLastError() { return last_error; }

void ShellUiStandIn::SetLastError(DWORD code) { last_error = code; }

DWORD ShellUiStandIn::GetFileAttributesW(const WCHAR* path) {
  struct stat info {};
  if (path == nullptr || ::stat(text::Utf16ToUtf8(Text(path)).c_str(), &info) != 0) {
    // ENOENT also covers a missing parent directory, so that case is reported as a missing file
    // too. A null path and every other stat failure count as a path not found; the null test comes
    // first because errno is then stale.
    last_error = path != nullptr && errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

HRESULT ShellUiStandIn::CoInitializeEx(DWORD flags) {
  // Only the apartment bit is compared; other flags do not matter. The first call on a thread
  // fixes the mode, a repeat with the same mode gives S_FALSE, and a different mode is refused
  // without changing the stored one.
  const DWORD mode = flags & COINIT_APARTMENTTHREADED;
  if (!apartment) {
    apartment = mode;
    return S_OK;
  }
  return *apartment == mode ? S_FALSE : RPC_E_CHANGED_MODE;
}

HCURSOR ShellUiStandIn::LoadCursorW(HINSTANCE instance, const WCHAR* name) {
  // Only the system's own cursors exist: no module of this build holds any.
  if (instance != nullptr || !IsIntResource(name)) {
    last_error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  // No map records the handle, because no method here looks a cursor up.
  return reinterpret_cast<HCURSOR>(NewHandleLocked());
}

ATOM ShellUiStandIn::RegisterClassExW(const WNDCLASSEXW* window_class) {
  if (window_class == nullptr || window_class->cbSize != sizeof(WNDCLASSEXW) ||
      window_class->lpfnWndProc == nullptr || window_class->lpszClassName == nullptr ||
      IsIntResource(window_class->lpszClassName)) {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone, so a second registration under the same name fails and
  // the first window procedure stays in force. The name is the only key to a class:
  // CreateWindowExW does not accept the returned atom.
  if (!classes_.emplace(Text(window_class->lpszClassName), window_class->lpfnWndProc).second) {
    last_error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  return next_atom_++;
}

// The calling thread becomes the owner of the window and has to run its message loop. The window
// procedure is not called during creation, and the style, position, size and parameter are
// ignored.
HWND ShellUiStandIn::CreateWindowExW(DWORD, const WCHAR* class_name, const WCHAR*, DWORD, int, int,
                                     int, int, HWND parent, HMENU, HINSTANCE, void*) {
  std::lock_guard lock(mutex_);
  const auto found = class_name == nullptr || IsIntResource(class_name)
                         ? classes_.end()
                         : classes_.find(Text(class_name));
  if (found == classes_.end()) {
    last_error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  if (parent != nullptr && !windows_.contains(reinterpret_cast<std::uintptr_t>(parent))) {
    last_error = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  const std::uintptr_t handle = NewHandleLocked();
  const DWORD thread = CurrentThread();
  windows_.emplace(handle, Window{thread, found->second});
  // Creates the queue if the thread has none yet.
  queues_[thread];
  return reinterpret_cast<HWND>(handle);
}

UINT ShellUiStandIn::RegisterWindowMessageW(const WCHAR* name) {
  if (name == nullptr || *name == u'\0') {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard lock(mutex_);
  // A known name gives back its earlier number and the counter stays put. The first name gets
  // 0xC000, the next new one 0xC001, and asking for the first again gives 0xC000.
  const auto [it, added] = registered_messages_.emplace(Text(name), next_message_);
  if (added) ++next_message_;
  return it->second;
}

std::optional<std::pair<ShellUiStandIn::Clock::time_point, MSG>> ShellUiStandIn::NextClickLocked(
    DWORD thread) {
  // Clicks go to the first icon alone. While that icon is deleted they stay in clicks_, and a
  // thread that does not own the window gets no click, so that only the right message loop can
  // consume it.
  if (clicks_.empty() || !first_icon_) return std::nullopt;
  const auto icon = notify_icons_.find(*first_icon_);
  const auto window = windows_.find(first_icon_->first);
  if (icon == notify_icons_.end() || window == windows_.end() || window->second.thread != thread) {
    return std::nullopt;
  }
  // The layout of a classic icon callback: wParam carries the icon's id and lParam the mouse
  // message.
  MSG click{reinterpret_cast<HWND>(first_icon_->first), icon->second.callback_message,
            first_icon_->second, static_cast<LPARAM>(WM_RBUTTONUP), 0, {}, 0};
  return std::pair{first_add_ + clicks_.front().after_first_add, click};
}

// Waits for the next message of the calling thread; the window and the filter range are ignored.
// Posted messages go before clicks that are due. The result is 0 for WM_QUIT, -1 for a null
// message pointer and otherwise 1.
BOOL ShellUiStandIn::GetMessageW(MSG* message, HWND, UINT, UINT) {
  if (message == nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  const DWORD self = CurrentThread();
  std::unique_lock lock(mutex_);
  // The reference stays valid while the lock is released in a wait: map nodes do not move when
  // other threads add queues, and no queue is erased.
  Queue& queue = queues_[self];
  for (;;) {
    if (!queue.messages.empty()) {
      *message = queue.messages.front();
      queue.messages.pop_front();
      return message->message == WM_QUIT ? 0 : 1;
    }
    const auto click = NextClickLocked(self);
    if (!click) {
      // Nothing is scheduled for this thread, so only a notification can end the wait: a posted
      // message, a new script entry or the first icon. The loop then checks everything again,
      // which also makes spurious wakeups harmless.
      queue.wake.wait(lock);
      continue;
    }
    // With the icon added at 0 ms and a click scripted for 1500 ms, a call at 400 ms sleeps up to
    // 1100 ms, or less if something is posted first.
    if (Clock::now() < click->first) {
      queue.wake.wait_until(lock, click->first);
      continue;
    }
    // The command becomes available in the same locked step that takes the click, so the menu
    // opened in response is sure to find it. The message is a copy and survives the pop.
    choices_.push_back(clicks_.front().command);
    clicks_.pop_front();
    *message = click->second;
    return 1;
  }
}

BOOL ShellUiStandIn::TranslateMessage(const MSG*) { return 0; }

LRESULT ShellUiStandIn::DispatchMessageW(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) return 0;
  WNDPROC procedure = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto window = windows_.find(reinterpret_cast<std::uintptr_t>(message->hwnd));
    if (window == windows_.end()) {
      last_error = ERROR_INVALID_WINDOW_HANDLE;
      return 0;
    }
    procedure = window->second.procedure;
  }
  // Called without the lock, because a window procedure usually calls back into this object, for
  // example to track a menu or post a message. The mutex is not recursive, so holding it here
  // would deadlock.
  return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT ShellUiStandIn::DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

void ShellUiStandIn::PostQuitMessage(int exit_code) {
  std::lock_guard lock(mutex_);
  Queue& queue = queues_[CurrentThread()];
  // The quit message queues up behind messages already posted to this thread, so those are still
  // delivered before GetMessageW returns 0.
  queue.messages.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0, 0, {}, 0});
  queue.wake.notify_all();
}

BOOL ShellUiStandIn::PostMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(reinterpret_cast<std::uintptr_t>(window));
  if (found == windows_.end()) {
    last_error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  // The queue is that of the thread that created the window, whichever thread posts. This is how
  // another thread can wake a message loop.
  Queue& queue = queues_[found->second.thread];
  queue.messages.push_back(MSG{window, message, w_param, l_param, 0, {}, 0});
  queue.wake.notify_all();
  return 1;
}

BOOL ShellUiStandIn::Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  if (data == nullptr || data->cbSize != sizeof(NOTIFYICONDATAW)) {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (message == NIM_ADD) {
    // The script of the machine profile starts with the first icon.
    std::call_once(profile_read_, [this] {
      // Runs before the lock below is taken, because ScriptMenuChoice locks mutex_ itself.
      const auto& tray = ProfileSection("tray");
      if (auto choices = tray.find("menuChoices"); choices != tray.end()) {
        for (const auto& c : *choices) {
          if (!c.is_object()) throw std::runtime_error("tray.menuChoices[] must be objects");
          const auto command = c.find("command");
          if (command == c.end()) throw std::runtime_error("tray.menuChoices[].command is missing");
          ScriptMenuChoice(std::chrono::milliseconds(ReadIntegerMember<std::int32_t>(
                               c, "afterMs", 0, "tray.menuChoices[].", 0, std::numeric_limits<std::int32_t>::max())),
                           ReadInteger<UINT>(*command, "tray.menuChoices[].command"));
        }
      }
    });
  }
  std::lock_guard lock(mutex_);
  const auto window = reinterpret_cast<std::uintptr_t>(data->hWnd);
  if (!windows_.contains(window)) {
    last_error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  // An icon is known by its window and id together, so two windows can both use id 1.
  const std::pair key{window, data->uID};
  const auto found = notify_icons_.find(key);
  auto icon_name = [&](HICON icon) {
    const auto it = icons_.find(reinterpret_cast<std::uintptr_t>(icon));
    return it == icons_.end() ? std::string("no image") : it->second.file_name;
  };
  // Copies only the fields that the flags name. Modifying with NIF_TIP alone keeps the image and
  // the callback message.
  auto apply = [&](NotifyIcon& icon) {
    if (data->uFlags & NIF_MESSAGE) icon.callback_message = data->uCallbackMessage;
    if (data->uFlags & NIF_ICON) icon.icon = data->hIcon;
    if (data->uFlags & NIF_TIP) {
      // Stops at the first null or at the end of the array, so a tip that fills szTip without a
      // terminator is not read past its end.
      icon.tip.assign(data->szTip, std::find(std::begin(data->szTip), std::end(data->szTip), u'\0'));
    }
  };
  switch (message) {
    case NIM_ADD: {
      if (found != notify_icons_.end()) return 0;
      NotifyIcon& icon = notify_icons_[key];
      apply(icon);
      // Set once. Deleting the icon or adding others does not move the target or the starting time
      // of the script.
      if (!first_icon_) {
        first_icon_ = key;
        first_add_ = Clock::now();
        // The icon may be added from another thread while the window's own thread sleeps without a
        // deadline. Waking it lets it see the clicks that now have a time.
        queues_[windows_[window].thread].wake.notify_all();
      }
      Log("icon added: \"" + text::Utf16ToUtf8(icon.tip) + "\", " + icon_name(icon.icon));
      return 1;
    }
    case NIM_MODIFY:
      if (found == notify_icons_.end()) return 0;
      apply(found->second);
      Log("icon modified: \"" + text::Utf16ToUtf8(found->second.tip) + "\", " +
          icon_name(found->second.icon));
      return 1;
    case NIM_DELETE:
      if (found == notify_icons_.end()) return 0;
      notify_icons_.erase(found);
      Log("icon deleted");
      return 1;
    default:
      last_error = ERROR_INVALID_PARAMETER;
      return 0;
  }
}

HMENU ShellUiStandIn::CreatePopupMenu() {
  std::lock_guard lock(mutex_);
  const std::uintptr_t handle = NewHandleLocked();
  menus_[handle];
  return reinterpret_cast<HMENU>(handle);
}

BOOL ShellUiStandIn::AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
  std::lock_guard lock(mutex_);
  const auto found = menus_.find(reinterpret_cast<std::uintptr_t>(menu));
  if (found == menus_.end()) {
    last_error = ERROR_INVALID_MENU_HANDLE;
    return 0;
  }
  // The text of a separator is dropped, and a null text becomes an empty one.
  found->second.push_back(MenuEntry{flags, id, (flags & MF_SEPARATOR) ? u"" : Text(text)});
  return 1;
}

BOOL ShellUiStandIn::GetCursorPos(POINT* point) {
  if (point == nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // No pointer here: the top left corner of the screen.
  *point = POINT{0, 0};
  return 1;
}

BOOL ShellUiStandIn::SetForegroundWindow(HWND window) {
  std::lock_guard lock(mutex_);
  // Nothing is brought forward; the result only tells whether the window exists.
  return windows_.contains(reinterpret_cast<std::uintptr_t>(window)) ? 1 : 0;
}

// Answers at once instead of waiting for a user, and ignores the position.
BOOL ShellUiStandIn::TrackPopupMenuEx(HMENU menu, UINT flags, int, int, HWND owner) {
  std::lock_guard lock(mutex_);
  const auto found = menus_.find(reinterpret_cast<std::uintptr_t>(menu));
  if (found == menus_.end()) {
    last_error = ERROR_INVALID_MENU_HANDLE;
    return 0;
  }
  if (!windows_.contains(reinterpret_cast<std::uintptr_t>(owner))) {
    last_error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  UINT chosen = 0;
  // A choice is spent on the one menu tracked next, even if that menu does not hold it, so it
  // cannot carry over to a later menu. An invalid menu or owner returns earlier and spends
  // nothing.
  if (!choices_.empty()) {
    chosen = choices_.front();
    choices_.pop_front();
  }
  std::string shown;
  bool held = false;
  // Builds the log text and looks for the choice in one pass. Entries "Open", a separator and
  // "Exit" are logged as "Open | - | Exit". Separators are skipped before the comparison, so their
  // ids cannot be chosen.
  for (const MenuEntry& entry : found->second) {
    if (!shown.empty()) shown += " | ";
    if (entry.flags & MF_SEPARATOR) {
      shown += "-";
      continue;
    }
    shown += text::Utf16ToUtf8(entry.text);
    if (chosen != 0 && entry.id == chosen) held = true;
  }
  if (!held) chosen = 0;
  Log("menu: " + shown + (chosen == 0 ? " -> dismissed" : " -> " + std::to_string(chosen)));
  // With TPM_RETURNCMD the command itself is the result, 0 meaning dismissed, and nothing is
  // posted. Without it the command reaches the owner later as WM_COMMAND through its thread's
  // queue.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen == 0) return 0;
  Queue& queue = queues_[windows_[reinterpret_cast<std::uintptr_t>(owner)].thread];
  queue.messages.push_back(MSG{owner, WM_COMMAND, chosen, 0, 0, {}, 0});
  queue.wake.notify_all();
  return 1;
}

BOOL ShellUiStandIn::DestroyMenu(HMENU menu) {
  std::lock_guard lock(mutex_);
  if (menus_.erase(reinterpret_cast<std::uintptr_t>(menu)) == 0) {
    last_error = ERROR_INVALID_MENU_HANDLE;
    return 0;
  }
  return 1;
}

int ShellUiStandIn::GetSystemMetrics(int index) {
  return index == SM_CXSMICON || index == SM_CYSMICON ? 16 : 0;
}

HANDLE ShellUiStandIn::LoadIconFile(const WCHAR* path, int width, int height, bool small_icon) {
  if (path == nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const std::string file = text::Utf16ToUtf8(Text(path));
  const std::optional<std::string> bytes = ReadFile(file);
  if (!bytes) {
    last_error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  const auto entries = ReadIconDirectory(*bytes);
  if (!entries) {
    last_error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  // If a file holds 32 by 32 and then 48 by 48, asking for 16 by 16 gives the 32 by 32 image when
  // small_icon is set and ERROR_NOT_FOUND when it is not. Asking for 0 by 0 gives the first image
  // either way.
  const auto exact = std::find_if(entries->begin(), entries->end(), [&](const IconDirectoryEntry& e) {
    return e.width == width && e.height == height;
  });
  const IconDirectoryEntry* entry = exact != entries->end() ? &*exact : nullptr;
  if (entry == nullptr && (small_icon || (width == 0 && height == 0))) entry = &entries->front();
  if (entry == nullptr) {
    last_error = ERROR_NOT_FOUND;
    return nullptr;
  }
  // Taken only now, so that reading and parsing the file does not hold up message loops. Only the
  // name and the size are kept, not the pixels.
  std::lock_guard lock(mutex_);
  const std::uintptr_t handle = NewHandleLocked();
  icons_.emplace(handle, Icon{FileName(file), entry->width, entry->height});
  return reinterpret_cast<HANDLE>(handle);
}

HANDLE ShellUiStandIn::LoadImageW(HINSTANCE instance, const WCHAR* name, UINT type, int width,
                                  int height, UINT flags) {
  if (type != IMAGE_ICON || instance != nullptr || !(flags & LR_LOADFROMFILE)) {
    // No module of this build holds images, and only icons are kept.
    last_error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
  }
  return LoadIconFile(name, width, height, false);
}

UINT ShellUiStandIn::ExtractIconExW(const WCHAR* file, int index, HICON* large_icons,
                                    HICON* small_icons, UINT count) {
  // An .ico file holds one icon, at index 0.
  if (index != 0 || count == 0) return 0;
  // Stays at most 1: the large and the small image are two handles to the same icon, and one of
  // them loading is enough. An output that fails to load is set to null.
  UINT extracted = 0;
  if (large_icons != nullptr) {
    *large_icons = static_cast<HICON>(LoadIconFile(file, 32, 32, true));
    if (*large_icons != nullptr) extracted = 1;
  }
  if (small_icons != nullptr) {
    *small_icons = static_cast<HICON>(
        LoadIconFile(file, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), true));
    if (*small_icons != nullptr) extracted = 1;
  }
  return extracted;
}

}  // namespace tavlin::platform::linux_standin
