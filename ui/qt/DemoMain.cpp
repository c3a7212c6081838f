// chipreg-demo: the tool with a scripted run for the demo and the documentation. It starts the
// same program over the Qt window, waits until the reader delivered a chip (or a time limit
// passed), shows each page as the user would by clicking its tab, saves a picture of the window
// for each, and closes the window like the user.
//
//   CHIPREG_SCREENSHOT_DIR  folder for page-1-daten.png, page-2-logging.png, page-3-info.png
//                           (default: the current folder)
//   CHIPREG_DEMO_TIMEOUT_S  how long to wait for a chip, seconds (default 30)
//
// It presents itself as the "chipreg" beside it (same title, settings folder and driver search),
// so run it from a folder whose libftd2xx.so is the one wanted, with a throw-away HOME.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/Chipreg.h"
#include "app/Unit1.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"

namespace {

struct Shot {
  int page;
  const char* file;
};
constexpr std::array<Shot, 3> kShots = {{
    {0, "page-1-daten.png"},
    {1, "page-2-logging.png"},
    {2, "page-3-info.png"},
}};

int timeoutSeconds() {
  const char* text = std::getenv("CHIPREG_DEMO_TIMEOUT_S");
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : 30;
}

// Saves the pictures and closes the window. Returns whether every picture was written.
bool takeShots(ui::qt::QtBackend& backend, TForm1& form, const QDir& folder) {
  QWidget* window = backend.windowOf(form);
  auto* tabs = qobject_cast<QTabWidget*>(backend.widgetOf(form.PageControl1));
  if (!window || !tabs) return false;
  bool ok = true;
  for (const Shot& shot : kShots) {
    tabs->setCurrentIndex(shot.page);  // as a click on the tab: the control follows
    QCoreApplication::processEvents();
    const QString path = folder.absoluteFilePath(QString::fromLatin1(shot.file));
    const bool saved = window->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    std::fflush(stdout);
    ok = ok && saved;
  }
  tabs->setCurrentIndex(0);
  window->close();  // runs the close handler, which stores the settings
  if (!form.closed()) {
    // The message loop runs until the window is closed; a refused close would keep it running.
    std::fprintf(stderr, "chipreg-demo: the window refused to close\n");
    std::fflush(stderr);
    std::_Exit(3);
  }
  return ok;
}

// A message box would wait for a user who is not there: report its text and dismiss it.
void dismissBoxes() {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    std::fprintf(stderr, "chipreg-demo: message box: %s\n", qPrintable(box->text()));
    box->accept();
  }
}

}  // namespace

int main(int argc, char** argv) {
  static char fallbackName[] = "chipreg-demo";
  static int qtArgc = 1;
  static char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  QApplication qapp(qtArgc, qtArgv);

  const char* dirText = std::getenv("CHIPREG_SCREENSHOT_DIR");
  QDir folder(QString::fromLocal8Bit(dirText && *dirText ? dirText : "."));
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "chipreg-demo: cannot create %s\n", qPrintable(folder.path()));
    return 2;
  }

  ui::qt::QtBackend backend;
  RunOptions options;
  const QFileInfo self(QCoreApplication::applicationFilePath());
  options.exePath = ui::qt::toUtf8(self.dir().absoluteFilePath(QStringLiteral("chipreg")));

  bool shotsOk = false;
  QElapsedTimer clock;
  QTimer watch;
  QTimer boxes;
  const qint64 limitMs = static_cast<qint64>(timeoutSeconds()) * 1000;
  options.started = [&](TForm1& form) {
    clock.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const bool read = !form.Panel2.caption().empty();
      if (!read && clock.elapsed() < limitMs) return;
      watch.stop();
      // Let the window show the chip a moment longer: its log lines and the button follow the
      // panels within the same handler, and the clipboard write comes after them.
      if (!read) std::fprintf(stderr, "chipreg-demo: no chip within %d s\n", timeoutSeconds());
      QTimer::singleShot(500, [&] { shotsOk = takeShots(backend, form, folder); });
    });
    watch.start(200);
    QObject::connect(&boxes, &QTimer::timeout, &dismissBoxes);
    boxes.start(1000);
  };
  const int code = runChipreg(backend, options);
  return code != 0 ? code : (shotsOk ? 0 : 1);
}
