// The Linux tool from its program start, in its Qt window (off screen), with the simulator's
// libftd2xx.so bound from the executable's folder exactly as the vendor's library would be: a
// chip on the reader ends up in both panels, on the entry button and on the clipboard, the
// caption reports the adapter, and closing the window stores the settings.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Chipreg.h"
#include "app/Unit1.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"

namespace {

TEST(QtEndToEnd, AChipOnTheSimulatedReaderReachesTheWindowAndTheClipboard) {
  // A throw-away home for the settings, and the simulator's script (read when the tool loads the
  // library).
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ::setenv("HOME", home.path().toUtf8().constData(), 1);
  ::unsetenv("XDG_DOCUMENTS_DIR");
  ::setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8().constData(), 1);
  ::setenv("PN532SIM_SCRIPT", CHIPREG_SIM_SCRIPT, 1);

  ui::qt::QtBackend backend;
  RunOptions options;
  options.exePath = std::filesystem::path(CHIPREG_SIM_DIR) / "chipreg";

  std::string uid, number, button, caption;
  bool closed = false;
  QElapsedTimer clock;
  QTimer watch;
  options.started = [&](TForm1& form) {
    clock.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (closed || (form.Panel2.caption().empty() && clock.elapsed() < 20000)) return;
      uid = form.Panel1.caption();
      number = form.Panel2.caption();
      button = form.Button2.caption();
      caption = form.caption();
      closed = true;
      backend.windowOf(form)->close();  // as the user: FormClose runs, the loop ends
    });
    watch.start(50);
  };

  EXPECT_EQ(runChipreg(backend, options), 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(uid, "04 A1 B2 C3");
  EXPECT_EQ(number, "3283263748");  // C3 B2 A1 04, little-endian
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), number);
  EXPECT_EQ(button, "Keine Excel Datei ausgewählt");
  EXPECT_EQ(caption, kCaptionPresent);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home.path().toStdString()) /
                                      "Documents" / "chipreg" / "config.ini"));
}

}  // namespace
