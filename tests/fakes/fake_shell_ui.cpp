/*
 * Stands in for the window, message queue, menus, icons and tray calls that a shell UI uses, all
 * held in memory under one mutex. A message from Deliver goes into the queue tagged with an id,
 * GetMessageW hands it to the window's thread, and DispatchMessageW runs the registered window
 * procedure and stores its result under that id, which releases Deliver. RegisterClassExW must
 * succeed first, since dispatch takes the procedure from the class it stored. Getters return
 * copies, so a test can inspect them while other threads go on calling.
 */
#include "fakes/fake_shell_ui.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/text/utf.h"
#include "platform/threads.h"

namespace tavlin::testing {

using namespace win32;

namespace {

// One value per thread, as on the platform, but shared by all FakeShellUi objects used on that
// thread: a value left by one is still there for the next.
thread_local DWORD last_error = 0;
// Only its address is used, as a module handle that is not null and equals no other object's
// address.
char module_marker;

// Null gives an empty string, so in the records a null text and an empty one look the same.
std::string Narrow(const WCHAR* text) {
  if (text == nullptr) return {};
  return text::Utf16ToUtf8(std::u16string_view(text));
}

}  // namespace

std::string FakeShellUi::NotifyCall::tip() const {
  // The search is bounded by the array, so a tip that fills szTip with no terminator is still read
  // only to its end.
  const auto end = std::find(std::begin(data.szTip), std::end(data.szTip), u'\0');
  return text::Utf16ToUtf8(std::u16string_view(data.szTip, static_cast<std::size_t>(end - data.szTip)));
}

// An arbitrary handle value that is compared but never dereferenced. It is the same before and
// after CreateWindowExW, so Deliver does not depend on the window having been created.
HWND FakeShellUi::Window() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7001)); }
HINSTANCE FakeShellUi::Module() { return reinterpret_cast<HINSTANCE>(&module_marker); }

// --- Scripting.

void FakeShellUi::FailRegisterClass(DWORD error) {
  std::lock_guard lock(mutex_);
  // A flag of its own is needed because an error of 0 is a valid script: fail, but leave the last
  // error as it was.
  register_class_fails_ = true;
  fail_register_class_ = error;
}

void FakeShellUi::FailCreateWindow(DWORD error) {
  std::lock_guard lock(mutex_);
  create_window_fails_ = true;
  fail_create_window_ = error;
}

void FakeShellUi::SetTaskbarCreatedMessage(UINT id) {
  std::lock_guard lock(mutex_);
  taskbar_created_ = id;
}

void FakeShellUi::FailCreatePopupMenu() {
  std::lock_guard lock(mutex_);
  popup_menu_fails_ = true;
}

void FakeShellUi::FailGetCursorPos() {
  std::lock_guard lock(mutex_);
  cursor_fails_ = true;
}

void FakeShellUi::SetCursorPos(POINT point) {
  std::lock_guard lock(mutex_);
  cursor_ = point;
}

void FakeShellUi::RefuseNotifyIcon(DWORD message, bool refuse) {
  std::lock_guard lock(mutex_);
  if (refuse) {
    refused_.insert(message);
  } else {
    refused_.erase(message);
  }
}

void FakeShellUi::SetCoInitializeResult(HRESULT result) {
  std::lock_guard lock(mutex_);
  co_initialize_result_ = result;
}

void FakeShellUi::FailNextGetMessage() {
  std::lock_guard lock(mutex_);
  fail_next_get_message_ = true;
  // Wakes a GetMessageW already waiting on an empty queue; without this it would notice the flag
  // only when another message came.
  changed_.notify_all();
}

void FakeShellUi::SetSmallIconSize(int cx, int cy) {
  std::lock_guard lock(mutex_);
  small_cx_ = cx;
  small_cy_ = cy;
}

void FakeShellUi::AddIconFile(const std::string& path, std::set<int> sizes, bool extractable) {
  std::lock_guard lock(mutex_);
  // Replaces what was scripted for the same path. Lookups compare the path exactly, including
  // case.
  files_[path] = File{std::move(sizes), extractable, false};
}

void FakeShellUi::AddDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  // With no sizes and no extractable icon, both icon loaders fail for a directory, though
  // GetFileAttributesW finds it.
  files_[path] = File{{}, false, true};
}

void FakeShellUi::ChooseFromMenu(std::function<UINT(const TrackedMenu&)> chooser) {
  std::lock_guard lock(mutex_);
  chooser_ = std::move(chooser);
}

// Must be called from a thread other than the one that reads the queue, because it blocks until
// that thread has dispatched the message.
LRESULT FakeShellUi::Deliver(UINT message, WPARAM w_param, LPARAM l_param) {
  std::unique_lock lock(mutex_);
  // Ids start at 1, which leaves 0 in the message's time field to mean that nobody waits for the
  // result.
  const DWORD id = next_delivery_++;
  queue_.push_back(MSG{Window(), message, w_param, l_param, id, {}, 0});
  changed_.notify_all();
  // Waiting releases the mutex, so the window's thread can take the message and call back into the
  // fake. Matching on the id keeps several deliveries at once from taking each other's results.
  changed_.wait(lock, [&] { return delivered_.contains(id); });
  return delivered_[id];
}

// --- What happened.

std::vector<FakeShellUi::Call> FakeShellUi::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeShellUi::CallNames() const {
  std::vector<std::string> names;
  // Takes no lock here because calls() does; locking the non-recursive mutex twice on one thread
  // would hang or worse.
  for (const Call& c : calls()) names.push_back(c.name);
  return names;
}

std::vector<FakeShellUi::NotifyCall> FakeShellUi::notify_calls() const {
  std::lock_guard lock(mutex_);
  return notify_calls_;
}

std::vector<FakeShellUi::TrackedMenu> FakeShellUi::tracked_menus() const {
  std::lock_guard lock(mutex_);
  return tracked_;
}

std::vector<FakeShellUi::ImageLoad> FakeShellUi::image_loads() const {
  std::lock_guard lock(mutex_);
  return image_loads_;
}

std::optional<FakeShellUi::Icon> FakeShellUi::IconInfo(HICON icon) const {
  std::lock_guard lock(mutex_);
  const auto found = icons_.find(icon);
  if (found == icons_.end()) return std::nullopt;
  return found->second;
}

int FakeShellUi::menus_created() const {
  std::lock_guard lock(mutex_);
  return menus_created_;
}

std::set<HMENU> FakeShellUi::live_menus() const {
  std::lock_guard lock(mutex_);
  std::set<HMENU> live;
  // A menu has an entry from CreatePopupMenu until DestroyMenu, so whatever is left here was never
  // destroyed.
  for (const auto& [menu, entries] : menus_) live.insert(menu);
  return live;
}

int FakeShellUi::default_calls() const {
  std::lock_guard lock(mutex_);
  return default_calls_;
}

std::optional<WNDCLASSEXW> FakeShellUi::registered_class() const {
  std::lock_guard lock(mutex_);
  return class_;
}

std::string FakeShellUi::registered_class_name() const {
  std::lock_guard lock(mutex_);
  return class_name_;
}

std::string FakeShellUi::created_window_class() const {
  std::lock_guard lock(mutex_);
  return window_class_;
}

std::string FakeShellUi::created_window_title() const {
  std::lock_guard lock(mutex_);
  return window_title_;
}

std::vector<DWORD> FakeShellUi::co_initialize_flags() const {
  std::lock_guard lock(mutex_);
  return co_initialize_flags_;
}

std::vector<UINT> FakeShellUi::posted_messages() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

bool FakeShellUi::WaitForNotifyCalls(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Counts all calls since the fake was made, not since this wait began: with two already
  // recorded, a count of 2 returns at once. Shell_NotifyIconW signals after each record.
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return notify_calls_.size() >= count; });
}

// --- The facility.

void FakeShellUi::RecordLocked(std::string name) {
  // Has to run before the call changes last_error, or the record would show the call's own result
  // and not what the caller left behind.
  calls_.push_back(Call{std::move(name), last_error, platform::GetCurrentThreadName()});
}

// Touches only the calling thread's value, so it works with or without the mutex. Success leaves
// 9999 rather than 0.
void FakeShellUi::Leave(DWORD error) { last_error = error != 0 ? error : kStaleError; }

HICON FakeShellUi::NewIconLocked(Icon icon) {
  // Menus draw from the same counter and no number is reused, so a handle that was destroyed never
  // comes to mean something newer.
  const auto handle = reinterpret_cast<HICON>(next_handle_++);
  icons_.emplace(handle, std::move(icon));
  return handle;
}

HINSTANCE FakeShellUi::GetModuleHandleW() {
  {
    std::lock_guard lock(mutex_);
    RecordLocked("GetModuleHandleW");
  }
  Leave();
  return Module();
}

DWORD FakeShellUi::GetLastError() { return last_error; }

// Neither this nor GetLastError is recorded, so the list of calls holds just the operations around
// them. The value set here shows up as the next call's last_error_at_entry.
void FakeShellUi::SetLastError(DWORD code) { last_error = code; }

DWORD FakeShellUi::GetFileAttributesW(const WCHAR* path) {
  std::lock_guard lock(mutex_);
  RecordLocked("GetFileAttributesW");
  const auto found = files_.find(Narrow(path));
  if (found == files_.end()) {
    Leave(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  Leave();
  return found->second.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

HRESULT FakeShellUi::CoInitializeEx(DWORD flags) {
  std::lock_guard lock(mutex_);
  RecordLocked("CoInitializeEx");
  co_initialize_flags_.push_back(flags);
  Leave();
  return co_initialize_result_;
}

HCURSOR FakeShellUi::LoadCursorW(HINSTANCE instance, const WCHAR* name) {
  std::lock_guard lock(mutex_);
  RecordLocked("LoadCursorW");
  Leave();
  // The name is a resource number packed into a pointer, so it is compared as a pointer and must
  // not be read as text.
  if (instance != nullptr || name != MakeIntResource(IDC_ARROW_ID)) return nullptr;
  return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x7A00));
}

ATOM FakeShellUi::RegisterClassExW(const WNDCLASSEXW* window_class) {
  std::lock_guard lock(mutex_);
  RecordLocked("RegisterClassExW");
  if (register_class_fails_) {
    // Without an error of its own the call leaves the value it found.
    if (fail_register_class_ != 0) last_error = fail_register_class_;
    return 0;
  }
  class_ = *window_class;
  // The name is converted now because the stored structure only keeps the caller's pointer, which
  // may not outlive this call.
  class_name_ = Narrow(window_class->lpszClassName);
  Leave();
  return 0xC001;
}

HWND FakeShellUi::CreateWindowExW(DWORD, const WCHAR* class_name, const WCHAR* window_name, DWORD,
                                  int, int, int, int, HWND, HMENU, HINSTANCE, void*) {
  std::lock_guard lock(mutex_);
  RecordLocked("CreateWindowExW");
  // Recorded before the failure check, so a test can see what a failed creation asked for.
  window_class_ = Narrow(class_name);
  window_title_ = Narrow(window_name);
  if (create_window_fails_) {
    // Without an error of its own the call leaves the value it found.
    if (fail_create_window_ != 0) last_error = fail_create_window_;
    return nullptr;
  }
  Leave();
  return Window();
}

UINT FakeShellUi::RegisterWindowMessageW(const WCHAR* name) {
  std::lock_guard lock(mutex_);
  RecordLocked("RegisterWindowMessageW");
  Leave();
  return Narrow(name) == "TaskbarCreated" ? taskbar_created_ : 0;
}

BOOL FakeShellUi::GetMessageW(MSG* message, HWND, UINT, UINT) {
  std::unique_lock lock(mutex_);
  RecordLocked("GetMessageW");
  changed_.wait(lock, [&] { return fail_next_get_message_ || !queue_.empty(); });
  // A scripted failure goes ahead of queued messages and leaves them in place. It is cleared at
  // once, so just one call returns -1, which a loop testing only for nonzero would take for a
  // message.
  if (fail_next_get_message_) {
    fail_next_get_message_ = false;
    Leave(ERROR_INVALID_PARAMETER);
    return -1;
  }
  *message = queue_.front();
  queue_.pop_front();
  Leave();
  // The quit message is still copied out, so the caller can read the exit code from its wParam
  // although the result is 0.
  return message->message == WM_QUIT ? 0 : 1;
}

BOOL FakeShellUi::TranslateMessage(const MSG*) {
  {
    std::lock_guard lock(mutex_);
    RecordLocked("TranslateMessage");
  }
  Leave();
  return 0;
}

LRESULT FakeShellUi::DispatchMessageW(const MSG* message) {
  WNDPROC procedure = nullptr;
  {
    std::lock_guard lock(mutex_);
    RecordLocked("DispatchMessageW");
    // The procedure is fetched under the lock but called after its release, because it may call
    // DefWindowProcW or other methods here that take the same mutex. A message for no window or
    // another one reaches no procedure and gives 0.
    if (class_ && message->hwnd == Window()) procedure = class_->lpfnWndProc;
  }
  Leave();
  const LRESULT result =
      procedure != nullptr
          ? procedure(message->hwnd, message->message, message->wParam, message->lParam)
          : 0;
  std::lock_guard lock(mutex_);
  // Only messages from Deliver carry a nonzero id; the results of others go just to the caller.
  if (message->time != 0) {
    delivered_[message->time] = result;
    changed_.notify_all();
  }
  return result;
}

LRESULT FakeShellUi::DefWindowProcW(HWND, UINT message, WPARAM, LPARAM) {
  std::lock_guard lock(mutex_);
  RecordLocked("DefWindowProcW");
  if (message != WM_NULL) ++default_calls_;
  Leave();
  // A distinctive result, so a test that gets it back from Deliver can tell that the procedure
  // passed the message on.
  return kDefaultResult;
}

void FakeShellUi::PostQuitMessage(int exit_code) {
  std::lock_guard lock(mutex_);
  RecordLocked("PostQuitMessage");
  // Joins the end of the queue, so messages already waiting are read before the loop is told to
  // stop.
  queue_.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0, 0, {}, 0});
  changed_.notify_all();
  Leave();
}

BOOL FakeShellUi::PostMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  std::lock_guard lock(mutex_);
  RecordLocked("PostMessageW");
  // A wrong or null window is refused before anything is recorded or queued.
  if (window != Window()) {
    Leave(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  posted_.push_back(message);
  queue_.push_back(MSG{window, message, w_param, l_param, 0, {}, 0});
  changed_.notify_all();
  Leave();
  return 1;
}

BOOL FakeShellUi::Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  std::lock_guard lock(mutex_);
  RecordLocked("Shell_NotifyIconW");
  // Refused if the message is scripted so or the window is not the fake's. The call is recorded
  // either way and counts for WaitForNotifyCalls.
  const BOOL result = refused_.contains(message) || data->hWnd != Window() ? 0 : 1;
  notify_calls_.push_back(NotifyCall{message, *data, result});
  changed_.notify_all();
  Leave();
  return result;
}

HMENU FakeShellUi::CreatePopupMenu() {
  std::lock_guard lock(mutex_);
  RecordLocked("CreatePopupMenu");
  if (popup_menu_fails_) {
    Leave(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const auto menu = reinterpret_cast<HMENU>(next_handle_++);
  // Indexing the map inserts an empty entry list, which is what makes the handle valid for
  // AppendMenuW.
  menus_[menu];
  ++menus_created_;
  Leave();
  return menu;
}

BOOL FakeShellUi::AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
  std::lock_guard lock(mutex_);
  RecordLocked("AppendMenuW");
  const auto found = menus_.find(menu);
  if (found == menus_.end()) {
    Leave(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  found->second.push_back(MenuEntry{flags, id, Narrow(text)});
  Leave();
  return 1;
}

BOOL FakeShellUi::GetCursorPos(POINT* point) {
  std::lock_guard lock(mutex_);
  RecordLocked("GetCursorPos");
  if (cursor_fails_) {
    // A failing call may leave anything in the record.
    *point = POINT{-77, -77};
    Leave(ERROR_ACCESS_DENIED);
    return 0;
  }
  *point = cursor_;
  Leave();
  return 1;
}

BOOL FakeShellUi::SetForegroundWindow(HWND window) {
  std::lock_guard lock(mutex_);
  RecordLocked("SetForegroundWindow");
  Leave();
  return window == Window() ? 1 : 0;
}

BOOL FakeShellUi::TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner) {
  TrackedMenu tracked;
  std::function<UINT(const TrackedMenu&)> chooser;
  {
    std::lock_guard lock(mutex_);
    RecordLocked("TrackPopupMenuEx");
    const auto found = menus_.find(menu);
    if (found == menus_.end()) {
      Leave(ERROR_INVALID_MENU_HANDLE);
      return 0;
    }
    // Copies the entries as they stand, so the record survives DestroyMenu.
    tracked = TrackedMenu{menu, found->second, flags, x, y, owner};
    tracked_.push_back(tracked);
    chooser = chooser_;
  }
  // Runs on copies with the mutex released, so the chooser may query the fake. Its answer is
  // returned as the command: 7 gives 7, and having no chooser gives 0.
  const UINT chosen = chooser ? chooser(tracked) : 0;
  Leave();
  return static_cast<BOOL>(chosen);
}

BOOL FakeShellUi::DestroyMenu(HMENU menu) {
  std::lock_guard lock(mutex_);
  RecordLocked("DestroyMenu");
  // A handle that was already destroyed erases nothing, so destroying a menu twice fails the
  // second time.
  if (menus_.erase(menu) == 0) {
    Leave(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  Leave();
  return 1;
}

int FakeShellUi::GetSystemMetrics(int index) {
  std::lock_guard lock(mutex_);
  RecordLocked("GetSystemMetrics");
  Leave();
  if (index == SM_CXSMICON) return small_cx_;
  if (index == SM_CYSMICON) return small_cy_;
  return 0;
}

HANDLE FakeShellUi::LoadImageW(HINSTANCE instance, const WCHAR* name, UINT type, int width,
                               int height, UINT flags) {
  std::lock_guard lock(mutex_);
  RecordLocked("LoadImageW");
  ImageLoad load{Narrow(name), width, height, type, flags, instance, nullptr};
  const auto found = files_.find(load.path);
  // Turns the request into a key for the file's sizes: 0 by 0 gives 0, 16 by 16 gives 16, and an
  // uneven 16 by 20 gives -1, which fails unless a test lists -1.
  const int asked = width == 0 && height == 0 ? 0 : (width == height ? width : -1);
  if (found != files_.end() && type == IMAGE_ICON && (flags & LR_LOADFROMFILE) &&
      found->second.sizes.contains(asked)) {
    load.result = NewIconLocked(Icon{load.path, width, height});
    Leave();
  } else {
    // A missing path and a known file without a fitting icon give different errors; a wrong type
    // or a missing load-from-file flag counts as the latter.
    Leave(found == files_.end() ? ERROR_FILE_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  }
  // Added last so that the record includes the resulting handle, or null for a failed load.
  image_loads_.push_back(load);
  return load.result;
}

UINT FakeShellUi::ExtractIconExW(const WCHAR* file, int index, HICON* large_icons,
                                 HICON* small_icons, UINT count) {
  std::lock_guard lock(mutex_);
  RecordLocked("ExtractIconExW");
  const auto found = files_.find(Narrow(file));
  // Only a request for the first icon, one at a time, is served. Failure leaves the output
  // pointers unwritten and sets no error of its own.
  if (found == files_.end() || !found->second.extractable || index != 0 || count != 1) {
    Leave();
    return 0;
  }
  // Each output asked for gets its own handle, so the caller has two icons to account for when it
  // passes both.
  if (large_icons != nullptr) *large_icons = NewIconLocked(Icon{found->first, 0, 0});
  if (small_icons != nullptr) *small_icons = NewIconLocked(Icon{found->first, 0, 0});
  Leave();
  return 1;
}

}  // namespace tavlin::testing
