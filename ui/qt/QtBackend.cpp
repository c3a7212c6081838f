#include "ui/qt/QtBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>

#include "ui/Form.h"
#include "ui/qt/FormMirror.h"
#include "ui/qt/Look.h"

namespace ui::qt {

namespace {

const QEvent::Type kTickEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TickEvent : QEvent {
  TickEvent(ui::Timer* t, std::uint64_t g) : QEvent(kTickEvent), timer(t), generation(g) {}
  ui::Timer* timer;
  std::uint64_t generation;
};

QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// One running period. `generation` identifies this start of the period, so a tick posted before a
// restart or a stop finds no match and is dropped.
struct QtBackend::TimerSlot {
  QTimer timer;
  std::uint64_t generation = 0;
  bool pending = false;
};

class QtBackend::TickReceiver : public QObject {
 public:
  explicit TickReceiver(QtBackend& backend) : backend_(backend) {}
  bool event(QEvent* event) override {
    if (event->type() != kTickEvent) return QObject::event(event);
    const auto* tick = static_cast<TickEvent*>(event);
    backend_.tickDue(tick->timer, tick->generation);
    return true;
  }

 private:
  QtBackend& backend_;
};

QtBackend::QtBackend() : receiver_(std::make_unique<TickReceiver>(*this)) { ensureDesignFonts(); }

QtBackend::~QtBackend() {
  timers_.clear();
  mirrors_.clear();
}

// --- Forms ---------------------------------------------------------------------------------------

FormMirror* QtBackend::mirrorOf(const Form& form) const {
  for (const auto& mirror : mirrors_) {
    if (&mirror->form() == &form) return mirror.get();
  }
  return nullptr;
}

QWidget* QtBackend::windowOf(const Form& form) const {
  FormMirror* mirror = mirrorOf(form);
  return mirror ? mirror->window() : nullptr;
}

QWidget* QtBackend::widgetOf(const Control& control) const {
  for (const auto& mirror : mirrors_) {
    if (QWidget* widget = mirror->widgetOf(control)) return widget;
  }
  return nullptr;
}

void QtBackend::attachForm(Form& form) {
  if (!mirrorOf(form)) mirrors_.push_back(std::make_unique<FormMirror>(form));
}

void QtBackend::showForm(Form& form) {
  if (FormMirror* mirror = mirrorOf(form)) mirror->show();
}

void QtBackend::detachForm(Form& form) {
  auto it = std::find_if(mirrors_.begin(), mirrors_.end(),
                         [&form](const auto& mirror) { return &mirror->form() == &form; });
  if (it == mirrors_.end()) return;
  std::unique_ptr<FormMirror> mirror = std::move(*it);
  mirrors_.erase(it);
  mirror->window()->hide();
}

QWidget* QtBackend::dialogParent() const {
  for (const auto& mirror : mirrors_) {
    if (mirror->window()->isVisible()) return mirror->window();
  }
  return nullptr;
}

// --- Dispatch and time ---------------------------------------------------------------------------

void QtBackend::processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool QtBackend::waitMessage(std::optional<std::uint32_t> timeoutMs) {
  // The wake-up timer is itself the message that ends the wait at the deadline; a precise timer,
  // because a coarse one may fire up to 5 % early.
  QTimer wake;
  if (timeoutMs) {
    if (*timeoutMs == 0) return true;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::chrono::milliseconds(*timeoutMs));
  }
  QEventLoop loop;
  loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return true;
}

std::uint32_t QtBackend::tickCount() {
  // Milliseconds of the monotonic clock (time since boot on Linux), cut to 32 bits like the
  // system tick count it stands for.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void QtBackend::startTimer(Timer& timer, std::uint32_t intervalMs) {
  if (intervalMs == 0) {
    stopTimer(timer);
    return;
  }
  auto& slot = timers_[&timer];
  if (!slot) {
    slot = std::make_unique<TimerSlot>();
    slot->timer.setTimerType(Qt::PreciseTimer);
    Timer* key = &timer;
    QObject::connect(&slot->timer, &QTimer::timeout, receiver_.get(), [this, key] {
      auto it = timers_.find(key);
      if (it == timers_.end() || it->second->pending) return;  // one tick pending at most
      it->second->pending = true;
      QCoreApplication::postEvent(receiver_.get(), new TickEvent(key, it->second->generation));
    });
  }
  // A new period from now; a tick still pending from the old one is dropped.
  slot->generation = nextGeneration_++;
  slot->pending = false;
  slot->timer.start(std::chrono::milliseconds(intervalMs));
}

void QtBackend::stopTimer(Timer& timer) { timers_.erase(&timer); }

void QtBackend::tickDue(Timer* timer, std::uint64_t generation) {
  auto it = timers_.find(timer);
  if (it == timers_.end() || it->second->generation != generation || !it->second->pending) return;
  it->second->pending = false;
  timer->deliverTick();  // may stop, restart or destroy the timer; nothing is touched after
}

// --- Modal services -------------------------------------------------------------------------------

void QtBackend::messageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  QMessageBox box(boxIcon(icon), toQString(caption), toQString(text), QMessageBox::Ok, dialogParent());
  box.setTextFormat(Qt::PlainText);
  box.exec();  // its own loop: timers, ticks and other windows' events go on
}

QStringList nameFilters(const std::string& filter) {
  const QStringList parts = toQString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the last parentheses of a filter.
    if (description.contains(QLatin1Char('(')) && description.endsWith(QLatin1Char(')'))) {
      out << description;
    } else {
      out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
  }
  return out;
}

std::optional<std::string> QtBackend::openFileDialog(const FileDialogRequest& request) {
  QFileDialog dialog(dialogParent(), toQString(request.title));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = nameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return toUtf8(chosen.front());
}

std::optional<std::string> QtBackend::setClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::string("(nicht verfügbar)");
  const QString wanted = toQString(text);
  clipboard->setText(wanted, QClipboard::Clipboard);
  // Qt reports no failure; a clipboard that did not take the text reads back something else.
  if (clipboard->text(QClipboard::Clipboard) != wanted) return std::string("(Zugriff verweigert)");
  return std::nullopt;
}

int QtBackend::textWidth(std::string_view text, const Font& font) {
  return QFontMetrics(toQFont(font)).horizontalAdvance(toQString(text));
}

bool QtBackend::openUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(toQString(url)));
}

std::vector<Rect> QtBackend::screenWorkAreas() {
  std::vector<Rect> areas;
  const auto add = [&areas](const QScreen* screen) {
    const QRect r = screen->availableGeometry();
    areas.push_back(Rect{r.x(), r.y(), r.width(), r.height()});
  };
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) add(primary);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) add(screen);
  }
  return areas;
}

}  // namespace ui::qt
