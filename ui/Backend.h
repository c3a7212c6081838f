#pragma once
// The interface a windowing backend implements: the headless one for tests (ui/headless), Qt 6
// (ui/qt) and Win32 (ui/win32). A backend mirrors controls into native windows and provides the
// services of the Application. It never decides behaviour: every user action goes to the
// control's user…() method and every timer period to Timer::deliverTick(), both called from the
// message dispatch of processMessages()/waitMessage() or of a modal loop.
//
// Only the Application calls these; tools and handlers go through ui::Application.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Types.h"

namespace ui {

class Form;
class Timer;

// A rectangle in desktop pixels: its top-left corner and its size.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct FileDialogRequest {
  std::string filter;  // "Excel (*.xls)|*.xls": description|pattern pairs separated by "|"
  std::string title;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the native window for `form` and every control in it (Form::allControls()), each
  // with its current state, and installs an observer on each so later changes are mirrored.
  // The window is not shown yet.
  virtual void attachForm(Form& form) = 0;
  // Shows the window (first time: at form.left(), form.top()).
  virtual void showForm(Form& form) = 0;
  // Hides and destroys the native window of a closed form; drops its observers.
  virtual void detachForm(Form& form) = 0;

  // Dispatches every message that is pending now, without blocking.
  virtual void processMessages() = 0;
  // Blocks until a message is pending or `timeoutMs` has passed (no timeout: until a message).
  // May dispatch what arrives (Qt cannot wait without handling events); callers dispatch after it
  // anyway. Returns false only when no message can ever come (headless: the script is
  // exhausted or its run limit is reached), so a loop waiting for ever should stop.
  virtual bool waitMessage(std::optional<std::uint32_t> timeoutMs) = 0;
  // The system's 32-bit millisecond tick count; it wraps after 2^32 ms.
  virtual std::uint32_t tickCount() = 0;

  // Starts (or restarts, from now) the period of `timer` at `intervalMs` (> 0).
  virtual void startTimer(Timer& timer, std::uint32_t intervalMs) = 0;
  // Stops it; a tick already pending is dropped. Stopping a stopped timer does nothing.
  virtual void stopTimer(Timer& timer) = 0;

  // A modal message box with one OK button; returns when it is dismissed. Messages (timer ticks
  // included) keep being dispatched while it is open.
  virtual void messageBox(const std::string& caption, const std::string& text,
                          MessageIcon icon) = 0;
  // The modal file-open dialog; the chosen full path, or nothing on cancel. Messages keep being
  // dispatched while it is open.
  virtual std::optional<std::string> openFileDialog(const FileDialogRequest& request) = 0;
  // Replaces the clipboard's content with `text` (UTF-8; Unicode text on the clipboard). Returns
  // nothing on success, else the system's description of why the clipboard could not be opened.
  virtual std::optional<std::string> setClipboardText(const std::string& text) = 0;
  // Width in pixels of `text` (UTF-8) drawn in `font`.
  virtual int textWidth(std::string_view text, const Font& font) = 0;
  // Asks the system to open `url` in the user's browser (or the program registered for it).
  virtual bool openUrl(const std::string& url) = 0;
  // The work area (the screen without task bars and docks) of every screen attached now, in the
  // desktop coordinates of Form::left()/top(), the primary screen's first. Empty when the system
  // names none.
  virtual std::vector<Rect> screenWorkAreas() = 0;
};

}  // namespace ui
