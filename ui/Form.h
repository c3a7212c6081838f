#pragma once
// A top-level window and its non-visual members (Timer, OpenDialog).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class Application;

enum class WindowState : std::uint8_t { Normal, Minimized };

// A window. left()/top() are the outer top-left corner in screen pixels and always hold the
// restored position (also while minimized); width()/height() are the client size. caption() is
// the title bar text.
class Form : public Control {
 public:
  explicit Form(std::string name);
  // Leaves the Application's backend if it was taken in.
  ~Form() override;

  int clientWidth() const { return width(); }
  int clientHeight() const { return height(); }
  void setClientSize(int width, int height) { setBounds(left(), top(), width, height); }
  // Fixed size: single border, not resizable, no maximize box; the system menu and the minimize
  // box are there.
  bool fixedSize() const { return fixedSize_; }
  void setFixedSize(bool on);
  bool minimizeBox() const { return minimizeBox_; }
  void setMinimizeBox(bool on);
  WindowState windowState() const { return windowState_; }
  void setWindowState(WindowState state);

  // Closed after its close handler completed; a closed form stays closed.
  bool closed() const { return closed_; }
  // Asks the window to close, as the user's close button does: onClose runs; only when it
  // completes is the form marked closed (Property::Closed). An exception leaves it open.
  // Returns whether the form closed.
  bool close();

  // --- Called by the backend ---
  void userClose() { close(); }
  // The user moved the window; (left, top) is the restored outer position. No handler fires.
  void userMoved(int left, int top);
  void userSetWindowState(WindowState state);
  // The system's move/size loop began or ended (the user drags the window).
  void userBeginMoveLoop();
  void userEndMoveLoop();

  // Every control of the form, depth first in creation order, the form itself excluded.
  std::vector<Control*> allControls() const;
  // Non-visual members in creation order.
  const std::vector<Component*>& components() const { return components_; }

  Handler onCreate;         // runs once, when Application::createForm takes the form
  Handler onClose;          // runs on every close request, by code or user
  Handler onMoveLoopEnter;  // fires when the user starts dragging or sizing the window
  Handler onMoveLoopExit;   // fires when that drag ends

 private:
  friend class Application;
  friend class Timer;
  friend class OpenDialog;
  void addComponent(Component* c) { components_.push_back(c); }
  void removeComponent(Component* c) { std::erase(components_, c); }

  bool fixedSize_ = false;
  bool minimizeBox_ = true;
  WindowState windowState_ = WindowState::Normal;
  bool closed_ = false;
  std::vector<Component*> components_;
  // The Application that took the form in; told when the form goes. Cleared when it goes first.
  Application* application_ = nullptr;
};

// A window timer. While enabled with an interval above 0 it fires onTimer every interval
// milliseconds on the user-interface thread, as a message: at most one tick is pending, and a
// tick that overruns is not made up. Ticks also come while a modal box or dialog is open and
// while a handler dispatches messages (so onTimer can nest).
//
// The period starts anew whenever the timer is enabled after being disabled, and whenever the
// interval changes while enabled. Enabling an enabled timer, or setting the same interval, changes
// nothing. Interval 0 means no ticks.
class Timer : public Component {
 public:
  Timer(Form* owner, std::string name);
  ~Timer() override;

  std::uint32_t interval() const { return interval_; }
  void setInterval(std::uint32_t ms);
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  // True when the timer should tick: enabled and interval above 0.
  bool running() const { return enabled_ && interval_ > 0; }

  // Called by the backend when a period has elapsed; fires onTimer only while running().
  void deliverTick();

  Handler onTimer;  // fires on each tick while running, never from code

 private:
  Form* owner_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
};

// The file-open dialog: a filter in the "Text (*.ext)|*.ext" form and a title.
class OpenDialog : public Component {
 public:
  OpenDialog(Form* owner, std::string name);
  ~OpenDialog() override;

  const std::string& filter() const { return filter_; }
  void setFilter(std::string filter) { filter_ = std::move(filter); }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // The path chosen last, as the dialog returned it.
  const std::string& fileName() const { return fileName_; }

  // Runs the dialog modally through the current Application (timers keep firing meanwhile).
  // True with fileName() set when the user chose a file; false on cancel, fileName() unchanged.
  bool execute();

 private:
  Form* owner_;
  std::string filter_;
  std::string title_;
  std::string fileName_;
};

}  // namespace ui
