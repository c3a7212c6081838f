// The backend's services outside the loop: clipboard, text measurement in the design fonts, and
// the dialog filter conversion.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include "ui/Application.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"

namespace {

TEST(QtServices, ClipboardTakesUnicodeText) {
  ui::qt::QtBackend backend;
  ui::Application app(backend, "/usr/bin/chipreg");
  app.setClipboardText("3283263748");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "3283263748");
  app.setClipboardText("Größe");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Größe"));
}

TEST(QtServices, DesignFontsAreTahomaAtTheirCharacterHeight) {
  ui::qt::QtBackend backend;
  ASSERT_TRUE(ui::qt::ensureDesignFonts());
  ui::Font tahoma;  // Tahoma, 15 px
  const QFontInfo shown(ui::qt::toQFont(tahoma));
  EXPECT_EQ(shown.family(), "Tahoma");
  EXPECT_EQ(shown.pixelSize(), 15);
  // The label "Nächste Zeile (Nummer):" was fitted to its text at 165 px in the design; the same
  // text in our font must come out at that width give or take a few pixels (a point size taken
  // for a pixel height would be a third off).
  EXPECT_NEAR(backend.textWidth("Nächste Zeile (Nummer):", tahoma), 165, 8);
  ui::Font bold = tahoma;
  bold.bold = true;
  EXPECT_GT(backend.textWidth("KEINE CHIP-NUMMER", bold), backend.textWidth("KEINE CHIP-NUMMER", tahoma));

}

// The log's font is monospaced wherever it comes from: narrow and wide letters take the same room,
// so the byte columns line up. Without Consolas it is a face our packages install, the same on
// every machine, not whatever the system's fixed font happens to be.
TEST(QtServices, LogFontIsMonospacedAndChosenTheSameEverywhere) {
  ui::qt::QtBackend backend;
  const ui::Font consolas{"Consolas", 15, false, false, false, ui::colors::kWindowText};
  const QFont font = ui::qt::toQFont(consolas);
  const QFontMetrics metrics(font);
  EXPECT_GT(metrics.horizontalAdvance("iiii"), 0);
  EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("WWWW"));
  EXPECT_EQ(backend.textWidth("0000", consolas), 2 * backend.textWidth("00", consolas));
  EXPECT_EQ(QFontInfo(font).pixelSize(), 15);

  if (!QFontDatabase::hasFamily("Consolas")) {
    const QString expected = QFontDatabase::hasFamily("DejaVu Sans Mono") ? "DejaVu Sans Mono"
                             : QFontDatabase::hasFamily("Liberation Mono") ? "Liberation Mono"
                                                                             : QString();
    if (!expected.isEmpty()) {
      EXPECT_EQ(QFontInfo(font).family().toStdString(), expected.toStdString());
    }
  }
}

TEST(QtServices, DialogFiltersInQtForm) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"Excel (*.xls)|*.xls", {"Excel (*.xls)"}},
      {"Text|*.txt;*.log", {"Text (*.txt *.log)"}},
      {"Excel (*.xls)|*.xls|Alle Dateien (*.*)|*.*", {"Excel (*.xls)", "Alle Dateien (*.*)"}},
      {"Unpaired", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(ui::qt::nameFilters(c.filter), c.expected);
  }
}

}  // namespace
