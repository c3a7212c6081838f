// Time through the Qt event loop, in real time: window timers tick, restart and stop as the
// framework's timers do (ticks also nest inside a handler that dispatches), the wait for a message
// ends at its deadline or at the first message, and modal boxes and the file dialog keep the
// timers ticking while they are open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "tests/qt/Pump.h"
#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"

namespace {

class QtLoop : public ::testing::Test {
 protected:
  QtLoop() {
    timer.setEnabled(false);
    timer.onTimer = [this] { ++ticks; };
    app.createForm(form);
  }

  // Every `periodMs`, hands the modal widget open at that moment (if any) to `handle`. After a
  // generous limit any modal dialog is cancelled, so a failing test ends instead of hanging.
  void whileModal(const std::function<void(QWidget&)>& handle, int periodMs = 10) {
    modalClock.start();
    QObject::connect(&modalWatch, &QTimer::timeout, [this, handle] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (modalClock.elapsed() > 5000) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
      }
      handle(*modal);
    });
    modalWatch.start(periodMs);
  }

  ui::qt::QtBackend backend;
  ui::Application app{backend, "/usr/bin/chipreg"};
  ui::Form form{"Form1"};
  ui::Timer timer{&form, "Timer1"};
  int ticks = 0;
  QTimer modalWatch;
  QElapsedTimer modalClock;
};

TEST_F(QtLoop, TimerTicksUntilStopped) {
  timer.setInterval(20);
  timer.setEnabled(true);
  ASSERT_TRUE(pumpUntil(backend, [&] { return ticks >= 3; }));

  timer.setEnabled(false);
  const int stoppedAt = ticks;
  pumpUntil(backend, [] { return false; }, 150);  // several periods, dispatching
  EXPECT_EQ(ticks, stoppedAt);
}

TEST_F(QtLoop, NewIntervalStartsTheTimerAnew) {
  timer.setInterval(60000);
  timer.setEnabled(true);
  timer.setInterval(20);  // without a restart the first tick would come after a minute
  EXPECT_TRUE(pumpUntil(backend, [&] { return ticks >= 1; }));
}

TEST_F(QtLoop, TicksNestWhileATickHandlerDispatches) {
  // Qt does not re-enter a QTimer's own handler; the framework's timers must tick nested all the
  // same, as the polling cycle's waits rely on.
  int depth = 0, deepest = 0;
  timer.onTimer = [&] {
    ++ticks;
    deepest = std::max(deepest, ++depth);
    if (ticks == 1) pumpUntil(backend, [&] { return ticks >= 4; });
    --depth;
  };
  timer.setInterval(15);
  timer.setEnabled(true);
  ASSERT_TRUE(pumpUntil(backend, [&] { return ticks >= 4 && depth == 0; }));
  EXPECT_EQ(deepest, 2);
}

TEST_F(QtLoop, WaitEndsAtTheDeadlineWhenNothingComes) {
  backend.processMessages();
  QElapsedTimer clock;
  clock.start();
  const std::uint32_t before = app.tickCount();
  app.waitMessage(80);
  EXPECT_GE(clock.elapsed(), 80);
  EXPECT_GE(static_cast<std::uint32_t>(app.tickCount() - before), 80u);
}

TEST_F(QtLoop, WaitEndsAtAMessageLongBeforeItsDeadline) {
  // Other messages may end a wait early too; what matters is that none sits out its deadline
  // while a message is there.
  backend.processMessages();
  bool delivered = false;
  QTimer::singleShot(10, [&] { delivered = true; });
  QElapsedTimer clock;
  clock.start();
  while (!delivered && clock.elapsed() < 2500) {
    app.waitMessage(3000);
    app.processMessages();
  }
  EXPECT_TRUE(delivered);
  EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(QtLoop, MessageBoxKeepsTimersTicking) {
  timer.setInterval(15);
  timer.setEnabled(true);
  int ticksWhenSeen = -1;
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  whileModal([&](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    if (!box) return;
    if (ticksWhenSeen < 0) ticksWhenSeen = ticks;
    if (ticks < ticksWhenSeen + 3) return;  // still waiting for ticks under the open box
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    box->accept();
  });

  app.showError("Zwischenablage (Zugriff verweigert) kann nicht geöffnet werden");

  EXPECT_GE(ticks, ticksWhenSeen + 3);
  EXPECT_EQ(caption, "chipreg");
  EXPECT_EQ(text, "Zwischenablage (Zugriff verweigert) kann nicht geöffnet werden.");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST_F(QtLoop, FileDialogOffersTheFilterAndReturnsTheChosenFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString chosen = folder.filePath(QStringLiteral("Chip Liste ä.xls"));
  std::ofstream(ui::qt::toUtf8(chosen)).put('x');

  timer.setInterval(15);
  timer.setEnabled(true);
  QString title;
  QStringList filters;
  int ticksWhenSeen = -1;
  whileModal([&](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    if (!dialog) return;
    if (ticksWhenSeen < 0) ticksWhenSeen = ticks;
    if (ticks < ticksWhenSeen + 2) return;
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    // The user types the path into the file name field and presses Open.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });

  const std::optional<std::string> path =
      app.openFileDialog("Excel (*.xls)|*.xls", "EXCEL Arbeitsmappe auswählen");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, ui::qt::toUtf8(chosen));
  EXPECT_EQ(title, "EXCEL Arbeitsmappe auswählen");
  EXPECT_EQ(filters, QStringList{"Excel (*.xls)"});
  EXPECT_GE(ticks, ticksWhenSeen + 2);

  modalWatch.disconnect();
  whileModal([](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) dialog->reject();
  });
  EXPECT_FALSE(app.openFileDialog("Excel (*.xls)|*.xls", "t").has_value());
}

}  // namespace
