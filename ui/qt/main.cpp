// The Linux tool: the program start over the Qt window.
#include <QApplication>
#include <QString>

#include "app/Chipreg.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"

int main(int argc, char** argv) {
  // The tool reads no command-line options; Qt gets the program name only, so it reads none
  // either.
  static char fallbackName[] = "chipreg";
  static int qtArgc = 1;
  static char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  QApplication qapp(qtArgc, qtArgv);

  ui::qt::QtBackend backend;
  RunOptions options;
  options.exePath = ui::qt::toUtf8(QCoreApplication::applicationFilePath());
  return runChipreg(backend, options);
}
