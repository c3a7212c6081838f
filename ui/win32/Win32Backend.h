#pragma once
// The native Win32 backend: each form becomes a top-level window whose child windows mirror the
// controls (FormWindow), and the Application's services map onto the thread's message queue.
//
//   dispatch      PeekMessageW / TranslateMessage / DispatchMessageW, with the dialog manager's
//                 keyboard navigation (Tab between controls) for the form the message is for
//   wait          MsgWaitForMultipleObjectsEx on the thread's input, without dispatching
//   time          GetTickCount
//   timers        SetTimer on a message-only window; WM_TIMER is coalesced by the system, so at
//                 most one tick is pending, and every modal loop (message box, file dialog, the
//                 move loop of a window drag) keeps delivering them
//   boxes         MessageBoxW with OK and the icon asked for (MB_ICONSTOP for errors)
//   file dialog   GetOpenFileNameW with the filter and title
//   clipboard     CF_UNICODETEXT
//   text width    GetTextExtentPoint32W in the given font
//   open URL      ShellExecuteW "open" with SW_SHOW
//
// Everything runs on the thread that made the backend.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Backend.h"
#include "ui/Control.h"
#include "ui/win32/Gdi.h"

namespace ui::win32 {

class FormWindow;

class Win32Backend : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // The top-level window of an attached form, or null.
  HWND windowOf(const Form& form) const;
  // The child window showing `control` of an attached form; null for labels (painted by their
  // page) and for controls of no attached form.
  HWND handleOf(const Control& control) const;

  // --- Backend ----------------------------------------------------------------------------------
  void attachForm(Form& form) override;
  void showForm(Form& form) override;
  void detachForm(Form& form) override;
  void processMessages() override;
  bool waitMessage(std::optional<std::uint32_t> timeoutMs) override;
  std::uint32_t tickCount() override;
  void startTimer(Timer& timer, std::uint32_t intervalMs) override;
  void stopTimer(Timer& timer) override;
  void messageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> setClipboardText(const std::string& text) override;
  int textWidth(std::string_view text, const Font& font) override;
  bool openUrl(const std::string& url) override;
  std::vector<Rect> screenWorkAreas() override;

 private:
  static LRESULT CALLBACK messageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  FormWindow* mirrorOf(const Form& form) const;
  // The window a modal box or dialog belongs to: the first shown form's, or none.
  HWND dialogOwner() const;
  void timerDue(UINT_PTR id);

  HINSTANCE instance_;
  HWND messageWindow_ = nullptr;  // timers and the clipboard's owner
  GdiCache gdi_;
  std::vector<std::unique_ptr<FormWindow>> mirrors_;
  std::map<UINT_PTR, Timer*> timers_;
  std::map<Timer*, UINT_PTR> timerIds_;
  UINT_PTR nextTimerId_ = 1;
  bool quit_ = false;
};

}  // namespace ui::win32
