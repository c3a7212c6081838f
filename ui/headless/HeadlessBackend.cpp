#include "ui/headless/HeadlessBackend.h"

#include <algorithm>
#include <limits>

#include "ui/Controls.h"
#include "ui/Form.h"

namespace ui::headless {

namespace {

const char* propertyName(Property p) {
  switch (p) {
    case Property::Caption: return "Caption";
    case Property::Enabled: return "Enabled";
    case Property::Visible: return "Visible";
    case Property::Bounds: return "Bounds";
    case Property::Font: return "Font";
    case Property::Color: return "Color";
    case Property::Cursor: return "Cursor";
    case Property::Alignment: return "Alignment";
    case Property::Items: return "Items";
    case Property::ItemIndex: return "ItemIndex";
    case Property::Checked: return "Checked";
    case Property::Position: return "Position";
    case Property::LineAppended: return "LineAppended";
    case Property::ActivePage: return "ActivePage";
    case Property::Style: return "Style";
    case Property::Closed: return "Closed";
    case Property::Interval: return "Interval";
    case Property::Destroyed: return "Destroyed";
  }
  return "?";
}

// Code points in UTF-8 text: every byte that is not a continuation byte starts one.
int codePoints(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

HeadlessBackend::HeadlessBackend(std::uint32_t startTick) : startTick_(startTick) {}

HeadlessBackend::~HeadlessBackend() = default;

// --- Clock ---------------------------------------------------------------------------------------

std::uint32_t HeadlessBackend::nowMs() const {
  return static_cast<std::uint32_t>(startTick_ + now_);  // wraps modulo 2^32 like the system's
}

void HeadlessBackend::advance(std::uint32_t ms) { now_ += ms; }

void HeadlessBackend::runFor(std::uint32_t ms) { runUntil(now_ + ms); }

void HeadlessBackend::runUntil(std::uint64_t end) {
  for (;;) {
    processMessages();
    std::optional<std::uint64_t> next = nextEventTime();
    if (!next || *next > end) break;
    now_ = std::max(now_, *next);
  }
  now_ = std::max(now_, end);
}

void HeadlessBackend::setRunLimit(std::optional<std::uint32_t> ms) {
  runLimit_ = ms ? std::optional<std::uint64_t>(now_ + *ms) : std::nullopt;
}

// --- Script --------------------------------------------------------------------------------------

void HeadlessBackend::after(std::uint32_t ms, std::function<void()> action) {
  Action a{now_ + ms, seq_++, std::move(action)};
  auto pos = std::upper_bound(actions_.begin(), actions_.end(), a, [](const Action& x, const Action& y) {
    return x.at != y.at ? x.at < y.at : x.seq < y.seq;
  });
  actions_.insert(pos, std::move(a));
}

void HeadlessBackend::clickAfter(std::uint32_t ms, Button& button) {
  after(ms, [&button] { button.userClick(); });
}

void HeadlessBackend::clickAfter(std::uint32_t ms, Label& label) {
  after(ms, [&label] { label.userClick(); });
}

void HeadlessBackend::selectAfter(std::uint32_t ms, ComboBox& combo, int index) {
  after(ms, [&combo, index] { combo.userSelect(index); });
}

void HeadlessBackend::setPositionAfter(std::uint32_t ms, UpDown& upDown, int position) {
  after(ms, [&upDown, position] { upDown.userSetPosition(position); });
}

void HeadlessBackend::toggleAfter(std::uint32_t ms, CheckBox& box) {
  after(ms, [&box] { box.userToggle(); });
}

void HeadlessBackend::beginDragAfter(std::uint32_t ms, Form& form) {
  after(ms, [&form] { form.userBeginMoveLoop(); });
}

void HeadlessBackend::endDragAfter(std::uint32_t ms, Form& form) {
  after(ms, [&form] { form.userEndMoveLoop(); });
}

void HeadlessBackend::closeAfter(std::uint32_t ms, Form& form) {
  after(ms, [&form] { form.userClose(); });
}

void HeadlessBackend::answerNextFileDialog(std::optional<std::string> path, std::uint32_t afterMs) {
  dialogAnswers_.push_back(DialogAnswer{std::move(path), afterMs});
}

void HeadlessBackend::dismissNextBoxAfter(std::uint32_t ms) { boxDelays_.push_back(ms); }

// --- Forms ---------------------------------------------------------------------------------------

void HeadlessBackend::attachForm(Form& form) {
  attached_.push_back(&form);
  auto record = [this](Component& c, Property p) {
    if (p == Property::Destroyed) return;  // only the address is valid now
    changes_.push_back(c.name() + "." + propertyName(p));
  };
  form.setObserver(record);
  for (Control* c : form.allControls()) c->setObserver(record);
}

void HeadlessBackend::showForm(Form& form) {
  if (!shown(form)) shown_.push_back(&form);
}

void HeadlessBackend::detachForm(Form& form) {
  std::erase(attached_, &form);
  std::erase(shown_, &form);
}

bool HeadlessBackend::shown(const Form& form) const {
  return std::find(shown_.begin(), shown_.end(), &form) != shown_.end();
}

bool HeadlessBackend::attached(const Form& form) const {
  return std::find(attached_.begin(), attached_.end(), &form) != attached_.end();
}

// --- Dispatch ------------------------------------------------------------------------------------

std::optional<std::uint64_t> HeadlessBackend::nextEventTime() const {
  std::optional<std::uint64_t> next;
  if (!actions_.empty()) next = actions_.front().at;
  for (const auto& [timer, state] : timers_) {
    if (!next || state.due < *next) next = state.due;
  }
  return next;
}

bool HeadlessBackend::runOneDue() {
  // Scripted user input first, then timer ticks (WM_TIMER is the lowest-priority message).
  if (!actions_.empty() && actions_.front().at <= now_) {
    std::function<void()> run = std::move(actions_.front().run);
    actions_.erase(actions_.begin());
    run();
    return true;
  }
  Timer* dueTimer = nullptr;
  std::uint64_t dueAt = std::numeric_limits<std::uint64_t>::max();
  for (auto& [timer, state] : timers_) {
    if (state.due <= now_ && state.due < dueAt) {
      dueTimer = timer;
      dueAt = state.due;
    }
  }
  if (!dueTimer) return false;
  // One tick for however many periods have passed; the period keeps its phase.
  TimerState& state = timers_[dueTimer];
  const std::uint64_t missed = (now_ - state.due) / state.interval;
  state.due += (missed + 1) * state.interval;
  dueTimer->deliverTick();
  return true;
}

void HeadlessBackend::processMessages() {
  while (runOneDue()) {
  }
}

bool HeadlessBackend::waitMessage(std::optional<std::uint32_t> timeoutMs) {
  std::optional<std::uint64_t> next = nextEventTime();
  if (next && *next <= now_) return true;
  if (timeoutMs) {
    const std::uint64_t deadline = now_ + *timeoutMs;
    now_ = next ? std::min(*next, deadline) : deadline;
    return true;
  }
  if (!next || (runLimit_ && *next > *runLimit_)) {
    if (runLimit_) now_ = std::max(now_, *runLimit_);
    return false;
  }
  now_ = *next;
  return true;
}

void HeadlessBackend::startTimer(Timer& timer, std::uint32_t intervalMs) {
  if (intervalMs == 0) {
    timers_.erase(&timer);
    return;
  }
  timers_[&timer] = TimerState{intervalMs, now_ + intervalMs};
}

void HeadlessBackend::stopTimer(Timer& timer) { timers_.erase(&timer); }

// --- Modal services -------------------------------------------------------------------------------

void HeadlessBackend::messageBox(const std::string& caption, const std::string& text,
                                 MessageIcon icon) {
  boxes_.push_back(Box{caption, text, icon, now_});
  if (boxDelays_.empty()) return;
  const std::uint32_t delay = boxDelays_.front();
  boxDelays_.erase(boxDelays_.begin());
  ++modalDepth_;
  runUntil(now_ + delay);
  --modalDepth_;
}

std::optional<std::string> HeadlessBackend::openFileDialog(const FileDialogRequest& request) {
  fileDialogs_.push_back(request);
  if (dialogAnswers_.empty()) return std::nullopt;
  DialogAnswer answer = std::move(dialogAnswers_.front());
  dialogAnswers_.erase(dialogAnswers_.begin());
  ++modalDepth_;
  runUntil(now_ + answer.afterMs);
  --modalDepth_;
  return answer.path;
}

std::optional<std::string> HeadlessBackend::setClipboardText(const std::string& text) {
  if (clipboardFailure_) return clipboardFailure_;
  clipboardWrites_.push_back(text);
  return std::nullopt;
}

int HeadlessBackend::textWidth(std::string_view text, const Font&) {
  if (auto it = textWidths_.find(text); it != textWidths_.end()) return it->second;
  return codePoints(text) * charWidth_;
}

bool HeadlessBackend::openUrl(const std::string& url) {
  openedUrls_.push_back(url);
  return openUrlResult_;
}

}  // namespace ui::headless
