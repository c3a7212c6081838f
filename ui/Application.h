#pragma once
// The one Application of a process: owns the link to the backend, runs the message loop, and is
// the single place where exceptions escaping a handler stop and are shown (runHandler).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Backend.h"
#include "ui/Control.h"
#include "ui/Types.h"

namespace ui {

class Form;
class Timer;

// Errors raised by the framework's own services (the clipboard).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The default error display's text rule: `text` with "." appended unless it is empty or already
// ends in "." or in a character whose code is below that of "." (blank, ")", quote and the like).
std::string formatErrorText(std::string_view text);

// The application title from the executable's path: the file name without folder, cut at its
// first ".", every letter after the first in lower case ("/opt/ChipReg.exe" -> "Chipreg").
std::string applicationTitle(const std::filesystem::path& exePath);

class Application {
 public:
  // Registers as the process's current Application. `exePath` is the running executable's full
  // path (the title comes from it).
  Application(Backend& backend, std::filesystem::path exePath);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The Application now alive, or null.
  static Application* current();

  Backend& backend() { return backend_; }
  const std::filesystem::path& exeName() const { return exePath_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // Takes `form` into the backend (native window created, not shown), wires its timers, then
  // runs form.onCreate through runHandler. The first form taken is the main form. A form leaves
  // the backend when it is destroyed (or, the main form, when run() sees it closed).
  void createForm(Form& form);
  Form* mainForm() const { return mainForm_; }

  // Shows the main form and dispatches messages until it is closed (or the backend reports that
  // no message can come any more). Closing the main form ends the loop.
  void run();
  // True once the main form is closed.
  bool terminated() const;

  // Runs `handler`; an exception escaping it is shown with showException and stops here.
  // Returns true when the handler completed.
  bool runHandler(const Handler& handler) noexcept;
  // The default error display of the exception in flight: the stop box with formatErrorText.
  void showException(const std::exception_ptr& error) noexcept;
  // The stop box with the application title as caption and formatErrorText(text).
  void showError(std::string_view text);
  // A modal box with OK, captioned with the title; timers keep firing while it is open.
  void messageBox(const std::string& text, MessageIcon icon);

  // Dispatches every pending message (timer ticks and user actions run their handlers here).
  void processMessages();
  // Waits, without dispatching and without spinning, until a message is pending or `timeoutMs`
  // has passed.
  void waitMessage(std::uint32_t timeoutMs);
  // The 32-bit millisecond tick count (wraps; take differences modulo 2^32).
  std::uint32_t tickCount();

  // The modal file-open dialog; the chosen path or nothing on cancel.
  std::optional<std::string> openFileDialog(const std::string& filter, const std::string& title);
  // Puts `text` on the clipboard. Throws ui::Error "Zwischenablage %s kann nicht geöffnet werden"
  // (%s the system's description) when the clipboard cannot be opened.
  void setClipboardText(const std::string& text);
  // Pixel width of `text` drawn in `font`.
  int textWidth(std::string_view text, const Font& font);
  // Asks the system to open `url`; the result says whether it was handed over.
  bool openUrl(const std::string& url);
  // The work areas of the attached screens, the primary screen's first (empty: none named).
  std::vector<Rect> screenWorkAreas() { return backend_.screenWorkAreas(); }

 private:
  friend class Form;
  void formDestroyed(Form& form) noexcept;
  void attachTimer(Timer& timer);
  void syncTimer(Timer& timer);

  Backend& backend_;
  std::filesystem::path exePath_;
  std::string title_;
  Form* mainForm_ = nullptr;
  std::vector<Form*> forms_;  // attached to the backend
};

}  // namespace ui
