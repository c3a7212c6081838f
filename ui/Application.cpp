#include "ui/Application.h"

#include <algorithm>

#include "ui/Form.h"
#include "ui/TextCase.h"

namespace ui {

namespace {
Application* gCurrent = nullptr;
}

std::string formatErrorText(std::string_view text) {
  std::string out(text);
  // The rule compares the last character's code with that of "."; in UTF-8 the last byte of a
  // multi-byte character is 0x80 or above, so comparing bytes gives the same answer.
  if (!out.empty() && static_cast<unsigned char>(out.back()) > static_cast<unsigned char>('.')) {
    out += '.';
  }
  return out;
}

std::string applicationTitle(const std::filesystem::path& exePath) {
  const std::u8string u8 = exePath.filename().u8string();
  std::string name(u8.begin(), u8.end());
  return lowerCaseAfterFirst(name.substr(0, name.find('.')));
}

Application::Application(Backend& backend, std::filesystem::path exePath)
    : backend_(backend), exePath_(std::move(exePath)), title_(applicationTitle(exePath_)) {
  gCurrent = this;
}

Application::~Application() {
  for (Form* form : forms_) {
    for (Component* c : form->components()) c->setObserver(nullptr);
    backend_.detachForm(*form);
    form->application_ = nullptr;
  }
  if (gCurrent == this) gCurrent = nullptr;
}

Application* Application::current() { return gCurrent; }

void Application::createForm(Form& form) {
  if (!mainForm_) mainForm_ = &form;
  forms_.push_back(&form);
  form.application_ = this;
  backend_.attachForm(form);
  for (Component* c : form.components()) {
    if (c->kind() == Kind::Timer) attachTimer(static_cast<Timer&>(*c));
  }
  runHandler(form.onCreate);
}

void Application::formDestroyed(Form& form) noexcept {
  auto it = std::find(forms_.begin(), forms_.end(), &form);
  if (it == forms_.end()) return;
  forms_.erase(it);
  form.application_ = nullptr;
  for (Component* c : form.components()) c->setObserver(nullptr);
  try {
    backend_.detachForm(form);
  } catch (...) {
    // A window that cannot be torn down is gone with the process anyway.
  }
  if (mainForm_ == &form) mainForm_ = nullptr;
}

void Application::run() {
  if (!mainForm_) return;
  Form& form = *mainForm_;
  if (!form.closed()) backend_.showForm(form);
  while (!form.closed()) {
    backend_.processMessages();
    if (form.closed() || !backend_.waitMessage(std::nullopt)) break;
  }
  if (form.closed()) {
    for (Component* c : form.components()) c->setObserver(nullptr);
    forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
    backend_.detachForm(form);
  }
}

bool Application::terminated() const { return mainForm_ && mainForm_->closed(); }

bool Application::runHandler(const Handler& handler) noexcept {
  if (!handler) return true;
  try {
    handler();
    return true;
  } catch (...) {
    showException(std::current_exception());
    return false;
  }
}

void Application::showException(const std::exception_ptr& error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      showError(e.what());
    } catch (...) {
      showError("Unknown exception");
    }
  } catch (...) {
    // The error display itself failed; there is nowhere left to report it.
  }
}

void Application::showError(std::string_view text) {
  backend_.messageBox(title_, formatErrorText(text), MessageIcon::Stop);
}

void Application::messageBox(const std::string& text, MessageIcon icon) {
  backend_.messageBox(title_, text, icon);
}

void Application::processMessages() { backend_.processMessages(); }

void Application::waitMessage(std::uint32_t timeoutMs) { backend_.waitMessage(timeoutMs); }

std::uint32_t Application::tickCount() { return backend_.tickCount(); }

std::optional<std::string> Application::openFileDialog(const std::string& filter,
                                                       const std::string& title) {
  return backend_.openFileDialog(FileDialogRequest{filter, title});
}

void Application::setClipboardText(const std::string& text) {
  if (std::optional<std::string> failure = backend_.setClipboardText(text)) {
    throw Error("Zwischenablage " + *failure + " kann nicht geöffnet werden");
  }
}

int Application::textWidth(std::string_view text, const Font& font) {
  return backend_.textWidth(text, font);
}

bool Application::openUrl(const std::string& url) { return backend_.openUrl(url); }

void Application::attachTimer(Timer& timer) {
  timer.setObserver([this](Component& c, Property what) {
    // A timer stops itself (setEnabled(false)) before it is destroyed.
    if (what != Property::Destroyed) syncTimer(static_cast<Timer&>(c));
  });
  if (timer.running()) backend_.startTimer(timer, timer.interval());
}

// Timer announces only real changes (enabled off->on, a new interval), and each of those starts
// the period anew or stops the timer.
void Application::syncTimer(Timer& timer) {
  if (timer.running()) {
    backend_.startTimer(timer, timer.interval());
  } else {
    backend_.stopTimer(timer);
  }
}

}  // namespace ui
