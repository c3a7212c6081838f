#pragma once
// The Qt 6 Widgets backend: each form becomes a top-level QWidget whose child widgets mirror the
// controls (FormMirror), and the Application's services map onto Qt's event loop.
//
// Needs a QApplication that outlives the backend. Everything runs on the GUI thread.
//
// Where Qt differs from the framework's model:
// - waitMessage() cannot wait without dispatching: it runs one blocking pass of the event loop,
//   bounded by a precise single-shot timer at the deadline, so events that arrive meanwhile are
//   dispatched there already. Callers dispatch right after anyway.
// - Qt has no notification of the start and end of a window drag; the form's move-loop handlers
//   never fire, so a flag they keep stays false.
// - A window timer's period is a QTimer; each period posts one tick event (at most one pending),
//   delivered by whichever event loop runs next, nested ones and modal ones included. Qt would not
//   re-enter a QTimer's own handler, but the framework lets ticks nest while a handler dispatches.
#include <QObject>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Backend.h"
#include "ui/Control.h"

class QTimer;

namespace ui::qt {

class FormMirror;

class QtBackend : public Backend {
 public:
  // Also makes the design fonts available (see ensureDesignFonts).
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The top-level window of an attached form, or null.
  QWidget* windowOf(const Form& form) const;
  // The widget showing `control` of an attached form, or null.
  QWidget* widgetOf(const Control& control) const;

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
  struct TimerSlot;
  class TickReceiver;

  FormMirror* mirrorOf(const Form& form) const;
  // The window a modal box or dialog belongs to: the first shown form's.
  QWidget* dialogParent() const;
  void tickDue(Timer* timer, std::uint64_t generation);

  std::vector<std::unique_ptr<FormMirror>> mirrors_;
  std::map<Timer*, std::unique_ptr<TimerSlot>> timers_;
  std::uint64_t nextGeneration_ = 1;
  std::unique_ptr<TickReceiver> receiver_;
};

// Converts a filter in the "Text (*.ext)|*.ext|…" form into Qt's name filters: one per pair, the
// description as is when it already names its patterns in parentheses, else with them added.
QStringList nameFilters(const std::string& filter);

}  // namespace ui::qt
