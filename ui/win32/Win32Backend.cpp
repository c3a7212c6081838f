#include "ui/win32/Win32Backend.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "ui/Form.h"
#include "ui/win32/FormWindow.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kMessageClass[] = L"ChipregMessages";

UINT boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return MB_ICONSTOP;
    case MessageIcon::Warning: return MB_ICONWARNING;
    case MessageIcon::Information: return MB_ICONINFORMATION;
    case MessageIcon::Question: return MB_ICONQUESTION;
    case MessageIcon::None: break;
  }
  return 0;
}

// The path buffer of the file dialog: long paths included.
constexpr std::size_t kPathBuffer = 32768;

// EnumDisplayMonitors callback: adds the monitor's work area, the primary one at the front.
BOOL CALLBACK addWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info)) {
    auto& areas = *reinterpret_cast<std::vector<Rect>*>(data);
    const RECT& w = info.rcWork;
    const Rect area{w.left, w.top, w.right - w.left, w.bottom - w.top};
    if (info.dwFlags & MONITORINFOF_PRIMARY) {
      areas.insert(areas.begin(), area);
    } else {
      areas.push_back(area);
    }
  }
  return TRUE;
}

}  // namespace

Win32Backend::Win32Backend() : instance_(GetModuleHandleW(nullptr)) {
  FormWindow::registerClasses(instance_);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = messageProc;
  cls.hInstance = instance_;
  cls.lpszClassName = kMessageClass;
  RegisterClassExW(&cls);
  messageWindow_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this);
}

Win32Backend::~Win32Backend() {
  for (auto& [id, timer] : timers_) KillTimer(messageWindow_, id);
  timers_.clear();
  timerIds_.clear();
  mirrors_.clear();
  if (messageWindow_) {
    SetWindowLongPtrW(messageWindow_, GWLP_USERDATA, 0);
    DestroyWindow(messageWindow_);
  }
}

LRESULT CALLBACK Win32Backend::messageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (backend && message == WM_TIMER) {
    backend->timerDue(wParam);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// --- Forms ---------------------------------------------------------------------------------------

FormWindow* Win32Backend::mirrorOf(const Form& form) const {
  for (const auto& mirror : mirrors_) {
    if (&mirror->form() == &form) return mirror.get();
  }
  return nullptr;
}

HWND Win32Backend::windowOf(const Form& form) const {
  FormWindow* mirror = mirrorOf(form);
  return mirror ? mirror->window() : nullptr;
}

HWND Win32Backend::handleOf(const Control& control) const {
  for (const auto& mirror : mirrors_) {
    if (HWND hwnd = mirror->handleOf(control)) return hwnd;
  }
  return nullptr;
}

void Win32Backend::attachForm(Form& form) {
  if (!mirrorOf(form)) mirrors_.push_back(std::make_unique<FormWindow>(form, gdi_, instance_));
}

void Win32Backend::showForm(Form& form) {
  if (FormWindow* mirror = mirrorOf(form)) mirror->show();
}

void Win32Backend::detachForm(Form& form) {
  auto it = std::find_if(mirrors_.begin(), mirrors_.end(),
                         [&form](const auto& mirror) { return &mirror->form() == &form; });
  if (it == mirrors_.end()) return;
  std::unique_ptr<FormWindow> mirror = std::move(*it);
  mirrors_.erase(it);
}

HWND Win32Backend::dialogOwner() const {
  for (const auto& mirror : mirrors_) {
    if (IsWindowVisible(mirror->window())) return mirror->window();
  }
  return nullptr;
}

// --- Dispatch and time ---------------------------------------------------------------------------

void Win32Backend::processMessages() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit_ = true;
      continue;
    }
    // Tab and the arrow keys move between the controls of the form the message is for.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    bool handled = false;
    for (const auto& mirror : mirrors_) {
      if (top && top == mirror->window() && msg.message == WM_KEYDOWN) {
        handled = IsDialogMessageW(top, &msg) != FALSE;
        break;
      }
    }
    if (handled) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool Win32Backend::waitMessage(std::optional<std::uint32_t> timeoutMs) {
  if (quit_) return false;
  MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs ? static_cast<DWORD>(*timeoutMs) : INFINITE, QS_ALLINPUT,
                              MWMO_INPUTAVAILABLE);
  return true;
}

std::uint32_t Win32Backend::tickCount() { return static_cast<std::uint32_t>(GetTickCount()); }

void Win32Backend::startTimer(Timer& timer, std::uint32_t intervalMs) {
  if (intervalMs == 0) {
    stopTimer(timer);
    return;
  }
  // A new identifier for every period: a WM_TIMER of the old period that is already in the queue
  // finds no timer and is dropped.
  stopTimer(timer);
  const UINT_PTR id = nextTimerId_++;
  timers_[id] = &timer;
  timerIds_[&timer] = id;
  SetTimer(messageWindow_, id, intervalMs, nullptr);
}

void Win32Backend::stopTimer(Timer& timer) {
  auto it = timerIds_.find(&timer);
  if (it == timerIds_.end()) return;
  KillTimer(messageWindow_, it->second);
  timers_.erase(it->second);
  timerIds_.erase(it);
}

void Win32Backend::timerDue(UINT_PTR id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->deliverTick();  // may stop, restart or destroy the timer; nothing is touched after
}

// --- Modal services -------------------------------------------------------------------------------

void Win32Backend::messageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  // Its own loop keeps dispatching the thread's messages: timers and other windows go on.
  MessageBoxW(dialogOwner(), toWide(text).c_str(), toWide(caption).c_str(), MB_OK | boxIcon(icon));
}

std::optional<std::string> Win32Backend::openFileDialog(const FileDialogRequest& request) {
  const std::wstring filter = fileDialogFilter(request.filter);
  const std::wstring title = toWide(request.title);
  std::vector<wchar_t> path(kPathBuffer, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = dialogOwner();
  dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  // No folder or file preset; the working folder stays where it is.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;  // cancelled (or the dialog failed)
  return toUtf8(path.data());
}

std::optional<std::string> Win32Backend::setClipboardText(const std::string& text) {
  // The clipboard needs an owner window for SetClipboardData to succeed after EmptyClipboard.
  if (!OpenClipboard(messageWindow_)) return systemErrorText(GetLastError());
  EmptyClipboard();
  const std::wstring wide = toWide(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  DWORD failure = memory ? 0 : GetLastError();
  if (memory) {
    void* target = GlobalLock(memory);
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    // On success the system owns the memory.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
      failure = GetLastError();
      GlobalFree(memory);
    }
  }
  CloseClipboard();
  if (failure != 0) return systemErrorText(failure);
  return std::nullopt;
}

int Win32Backend::textWidth(std::string_view text, const Font& font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, gdi_.font(font));
  const std::wstring wide = toWide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

bool Win32Backend::openUrl(const std::string& url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOW));
  return result > 32;
}

std::vector<Rect> Win32Backend::screenWorkAreas() {
  std::vector<Rect> areas;
  EnumDisplayMonitors(nullptr, nullptr, addWorkArea, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

}  // namespace ui::win32
