// The backend's services outside the loop: clipboard, text measurement in the design fonts, and
// the dialog filter conversion.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontInfo>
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

  ui::Font consolas{"Consolas", 15, false, false, false, ui::colors::kWindowText};
  EXPECT_TRUE(QFontInfo(ui::qt::toQFont(consolas)).fixedPitch());
  EXPECT_EQ(backend.textWidth("0000", consolas), 2 * backend.textWidth("00", consolas));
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
