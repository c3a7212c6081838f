#pragma once
// The deterministic backend for tests: no display, a virtual clock, timers that fire in virtual
// time, and user actions scripted at chosen virtual times. Message boxes, file dialogs, clipboard
// writes and opened addresses are recorded.
//
// Time passes only when the tool waits (waitMessage jumps to the next event or the deadline), when
// a test calls runFor(), or when a blocking call such as a simulated device calls advance().
// Events due at the same moment run in the order: scripted actions (in the order scheduled), then
// timer ticks (user input comes before WM_TIMER, as on Windows).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Backend.h"
#include "ui/Control.h"

namespace ui {
class Button;
class CheckBox;
class ComboBox;
class Form;
class Label;
class Timer;
class UpDown;
}  // namespace ui

namespace ui::headless {

class HeadlessBackend : public Backend {
 public:
  struct Box {
    std::string caption;
    std::string text;
    MessageIcon icon;
    std::uint64_t atMs;  // virtual time since start when it opened
  };

  // `startTick` is the tick count at virtual time 0, so tests can cross the 32-bit wrap.
  explicit HeadlessBackend(std::uint32_t startTick = 0);
  ~HeadlessBackend() override;

  // --- Clock ------------------------------------------------------------------------------------
  // The tick count now (wraps like the system's).
  std::uint32_t nowMs() const;
  // Virtual milliseconds since construction (never wraps).
  std::uint64_t elapsedMs() const { return now_; }
  // Time passes without any message being dispatched, as during a blocking call. Events that fall
  // due meanwhile run at the next dispatch. For a simulator's sleep.
  void advance(std::uint32_t ms);
  // Runs the message loop for `ms` of virtual time: every event due up to now + ms runs, in time
  // order, and the clock ends at now + ms.
  void runFor(std::uint32_t ms);
  // From now + `ms` on, an endless waitMessage() returns false instead of advancing further, so
  // Application::run() ends there. Nothing: no limit (run ends when no event is left).
  void setRunLimit(std::optional<std::uint32_t> ms);

  // --- Script (times are relative to now) -------------------------------------------------------
  void after(std::uint32_t ms, std::function<void()> action);
  void clickAfter(std::uint32_t ms, Button& button);
  void clickAfter(std::uint32_t ms, Label& label);
  void selectAfter(std::uint32_t ms, ComboBox& combo, int index);
  void setPositionAfter(std::uint32_t ms, UpDown& upDown, int position);
  void toggleAfter(std::uint32_t ms, CheckBox& box);
  void beginDragAfter(std::uint32_t ms, Form& form);
  void endDragAfter(std::uint32_t ms, Form& form);
  void closeAfter(std::uint32_t ms, Form& form);
  // The next file dialog stays open for `afterMs` (events keep running), then returns `path`
  // (nothing = cancel). Answers are used in order; a dialog without one is cancelled at once.
  void answerNextFileDialog(std::optional<std::string> path, std::uint32_t afterMs = 0);
  // The next message box stays open for `ms` while events keep running. Boxes without a queued
  // delay are dismissed at once.
  void dismissNextBoxAfter(std::uint32_t ms);

  // --- Records ----------------------------------------------------------------------------------
  const std::vector<Box>& boxes() const { return boxes_; }
  const std::vector<FileDialogRequest>& fileDialogs() const { return fileDialogs_; }
  // Every text put on the clipboard successfully, in order.
  const std::vector<std::string>& clipboardWrites() const { return clipboardWrites_; }
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  // "Name.Property" for every change announced by a control of an attached form, in order.
  const std::vector<std::string>& changes() const { return changes_; }
  void clearChanges() { changes_.clear(); }
  // True while a message box or file dialog is open.
  bool modalOpen() const { return modalDepth_ > 0; }
  bool shown(const Form& form) const;
  bool attached(const Form& form) const;

  // --- Settings ---------------------------------------------------------------------------------
  // With a description, every clipboard write fails with it; nothing restores success.
  void failClipboard(std::optional<std::string> description) { clipboardFailure_ = std::move(description); }
  // Test font: each character (code point) is `px` wide, unless the exact text has a width set.
  void setCharWidth(int px) { charWidth_ = px; }
  void setTextWidth(std::string text, int px) { textWidths_[std::move(text)] = px; }
  // What openUrl reports back.
  void setOpenUrlResult(bool ok) { openUrlResult_ = ok; }
  // The screens' work areas, the primary first. None by default, so a window's stored position is
  // taken as it is unless a test sets up screens.
  void setScreenWorkAreas(std::vector<Rect> areas) { screenWorkAreas_ = std::move(areas); }

  // --- Backend ----------------------------------------------------------------------------------
  void attachForm(Form& form) override;
  void showForm(Form& form) override;
  void detachForm(Form& form) override;
  void processMessages() override;
  bool waitMessage(std::optional<std::uint32_t> timeoutMs) override;
  std::uint32_t tickCount() override { return nowMs(); }
  void startTimer(Timer& timer, std::uint32_t intervalMs) override;
  void stopTimer(Timer& timer) override;
  void messageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> setClipboardText(const std::string& text) override;
  int textWidth(std::string_view text, const Font& font) override;
  bool openUrl(const std::string& url) override;
  std::vector<Rect> screenWorkAreas() override { return screenWorkAreas_; }

 private:
  struct Action {
    std::uint64_t at;
    std::uint64_t seq;
    std::function<void()> run;
  };
  struct TimerState {
    std::uint32_t interval;
    std::uint64_t due;
  };

  std::optional<std::uint64_t> nextEventTime() const;
  // Runs one event due now, if any. Returns whether one ran.
  bool runOneDue();
  // Dispatches events in time order until virtual time `end` (used by runFor and modal loops).
  void runUntil(std::uint64_t end);

  std::uint32_t startTick_;
  std::uint64_t now_ = 0;
  std::uint64_t seq_ = 0;
  std::optional<std::uint64_t> runLimit_;
  std::vector<Action> actions_;  // kept sorted by (at, seq)
  std::map<Timer*, TimerState> timers_;

  struct DialogAnswer {
    std::optional<std::string> path;
    std::uint32_t afterMs;
  };
  std::vector<DialogAnswer> dialogAnswers_;
  std::vector<std::uint32_t> boxDelays_;
  int modalDepth_ = 0;

  std::vector<Box> boxes_;
  std::vector<FileDialogRequest> fileDialogs_;
  std::vector<std::string> clipboardWrites_;
  std::vector<std::string> openedUrls_;
  std::vector<std::string> changes_;
  std::vector<const Form*> attached_;
  std::vector<const Form*> shown_;

  std::optional<std::string> clipboardFailure_;
  int charWidth_ = 7;
  std::map<std::string, int, std::less<>> textWidths_;
  bool openUrlResult_ = true;
  std::vector<Rect> screenWorkAreas_;
};

}  // namespace ui::headless
