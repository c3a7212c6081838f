#include "ui/Form.h"

#include "ui/Application.h"

namespace ui {

Form::Form(std::string name) : Control(Kind::Form, nullptr, std::move(name)) {}

Form::~Form() {
  if (application_) application_->formDestroyed(*this);
}

void Form::setFixedSize(bool on) {
  if (on == fixedSize_) return;
  fixedSize_ = on;
  notify(Property::Style);
}

void Form::setMinimizeBox(bool on) {
  if (on == minimizeBox_) return;
  minimizeBox_ = on;
  notify(Property::Style);
}

void Form::setWindowState(WindowState state) {
  if (state == windowState_) return;
  windowState_ = state;
  notify(Property::Style);
}

bool Form::close() {
  if (closed_) return true;
  if (!fire(onClose)) return false;
  closed_ = true;
  notify(Property::Closed);
  return true;
}

void Form::userMoved(int left, int top) { setBounds(left, top, width(), height()); }

void Form::userSetWindowState(WindowState state) { setWindowState(state); }

void Form::userBeginMoveLoop() { fire(onMoveLoopEnter); }

void Form::userEndMoveLoop() { fire(onMoveLoopExit); }

namespace {
void collect(const Control& control, std::vector<Control*>& out) {
  for (Control* child : control.children()) {
    out.push_back(child);
    collect(*child, out);
  }
}
}  // namespace

std::vector<Control*> Form::allControls() const {
  std::vector<Control*> out;
  collect(*this, out);
  return out;
}

Timer::Timer(Form* owner, std::string name)
    : Component(Kind::Timer, std::move(name)), owner_(owner) {
  owner_->addComponent(this);
}

Timer::~Timer() {
  setEnabled(false);  // the backend drops its period while the timer is still whole
  owner_->removeComponent(this);
}

void Timer::setInterval(std::uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  notify(Property::Interval);
}

void Timer::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  notify(Property::Enabled);
}

void Timer::deliverTick() {
  if (running()) fire(onTimer);
}

OpenDialog::OpenDialog(Form* owner, std::string name)
    : Component(Kind::OpenDialog, std::move(name)), owner_(owner) {
  owner_->addComponent(this);
}

OpenDialog::~OpenDialog() { owner_->removeComponent(this); }

bool OpenDialog::execute() {
  Application* app = Application::current();
  if (!app) return false;
  std::optional<std::string> chosen = app->openFileDialog(filter_, title_);
  if (!chosen) return false;
  fileName_ = std::move(*chosen);
  return true;
}

}  // namespace ui
