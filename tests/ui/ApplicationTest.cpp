// The Application over the headless backend: the error display, handlers that throw, closing,
// timers in virtual time, modal loops, clipboard and file dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/headless/HeadlessBackend.h"

namespace {

using ui::headless::HeadlessBackend;

TEST(ErrorText, DotIsAddedUnlessTheTextEndsInDotOrBelow) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"Invalid Column (-1)", "Invalid Column (-1)"},  // ")" is below "."
      {"ends with blank ", "ends with blank "},
      {"The file \"x.xls\" is invalid", "The file \"x.xls\" is invalid."},
      {"quoted \"", "quoted \""},
      {"already.", "already."},
      {"comma,", "comma,"},
      {"dash-", "dash-"},
      {"slash/", "slash/."},  // "/" comes after "."
      {"digit 7", "digit 7."},
      {"In C:\\x\\config.ini kann nicht geschrieben werden",
       "In C:\\x\\config.ini kann nicht geschrieben werden."},
      {"Umlaut ö", "Umlaut ö."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::formatErrorText(c.text), c.shown);
  }
}

TEST(ApplicationTitle, FileNameCutAtFirstDotRestLowerCase) {
  struct Case {
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {"/opt/tools/ChipReg.exe", "Chipreg"},
      {"C:/Programme/CHIPREG.V2.exe", "Chipreg"},
      {"/usr/bin/chipreg", "chipreg"},
      // Every letter, not only A-Z; the first character keeps its case, whatever its length.
      {"/opt/CHIPR\u00c4G.exe", "Chipr\u00e4g"},
      {"/opt/\u00c4RGER-\u0394\u0398-\u0416\u0418.exe", "\u00c4rger-\u03b4\u03b8-\u0436\u0438"},
      {"/opt/\u00dcBER.exe", "\u00dcber"},
      {"/opt/\u00e9T\u00c9.exe", "\u00e9t\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path(c.path);
    EXPECT_EQ(ui::applicationTitle(std::filesystem::path(std::u8string(path.begin(), path.end()))), c.title);
  }
}

struct AppFixture : ::testing::Test {
  HeadlessBackend backend{0};
  ui::Application app{backend, "/opt/ChipReg.exe"};
  ui::Form form{"Form"};
  ui::Button button{&form, "Button"};
  ui::Timer timer{&form, "Timer"};
  std::vector<std::uint64_t> ticks;

  AppFixture() {
    timer.setEnabled(false);
    timer.onTimer = [this] { ticks.push_back(backend.elapsedMs()); };
  }
};

TEST_F(AppFixture, ExceptionFromAHandlerStopsInTheErrorDisplay) {
  app.createForm(form);
  button.onClick = [] { throw std::runtime_error("Invalid Row (70000)"); };
  backend.clickAfter(10, button);
  backend.clickAfter(20, button);
  backend.runFor(30);
  ASSERT_EQ(backend.boxes().size(), 2u);
  EXPECT_EQ(backend.boxes()[0].caption, "Chipreg");
  EXPECT_EQ(backend.boxes()[0].text, "Invalid Row (70000)");
  EXPECT_EQ(backend.boxes()[0].icon, ui::MessageIcon::Stop);
  EXPECT_EQ(backend.boxes()[1].atMs, 20u);
}

TEST_F(AppFixture, FailingCloseHandlerKeepsTheWindowOpenEveryTime) {
  int attempts = 0;
  form.onClose = [&] {
    if (++attempts < 3) throw std::runtime_error("In /x/config.ini kann nicht geschrieben werden");
  };
  app.createForm(form);
  backend.closeAfter(100, form);
  backend.closeAfter(200, form);
  backend.closeAfter(300, form);
  backend.closeAfter(400, form);  // never runs: the loop ended at 300
  app.run();
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(app.terminated());
  EXPECT_EQ(backend.elapsedMs(), 300u);
  ASSERT_EQ(backend.boxes().size(), 2u);
  EXPECT_EQ(backend.boxes()[1].text, "In /x/config.ini kann nicht geschrieben werden.");
  EXPECT_FALSE(backend.attached(form));
}

TEST_F(AppFixture, CreateRunsOnCreateOnceAndMirrorsLaterChanges) {
  int created = 0;
  form.onCreate = [&] { ++created; };
  app.createForm(form);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(backend.attached(form));
  button.setCaption("Go");
  button.setCaption("Go");
  EXPECT_EQ(backend.changes(), (std::vector<std::string>{"Button.Caption"}));
}

TEST_F(AppFixture, TimerTicksEveryIntervalAndRestartsItsPeriod) {
  app.createForm(form);
  timer.setInterval(1000);
  timer.setEnabled(true);
  backend.runFor(2500);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 2000}));

  timer.setEnabled(true);  // already enabled: the period goes on
  backend.runFor(600);     // t = 3100
  timer.setEnabled(false);
  timer.setEnabled(true);  // re-enabled at 3100: next tick at 4100
  backend.runFor(1500);
  timer.setInterval(300);  // t = 4600: new interval, new period
  backend.runFor(700);
  timer.setInterval(300);  // same interval: no restart
  backend.runFor(300);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 2000, 3000, 4100, 4900, 5200, 5500}));

  timer.setInterval(0);  // interval 0: no ticks at all
  backend.runFor(10000);
  EXPECT_EQ(ticks.size(), 7u);
}

TEST_F(AppFixture, AnOverrunningTickIsNotMadeUpAndTicksNestInWaits) {
  app.createForm(form);
  int depth = 0, maxDepth = 0;
  timer.onTimer = [&] {
    ticks.push_back(backend.elapsedMs());
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (ticks.size() == 1) {
      backend.advance(3500);  // a blocking call: three periods pass undispatched
      const std::uint32_t start = app.tickCount();
      while (app.tickCount() - start < 150) {  // a wait that dispatches
        app.processMessages();
        app.waitMessage(150 - (app.tickCount() - start));
      }
    }
    --depth;
  };
  timer.setInterval(1000);
  timer.setEnabled(true);
  backend.runFor(5000);
  // The nested tick runs once inside the wait at 4500; the phase of the period is kept.
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 4500, 5000}));
  EXPECT_EQ(maxDepth, 2);
}

TEST(HeadlessClock, WrapsAndWaitsStopAtTheNextEventOrTheDeadline) {
  HeadlessBackend wrapping(0xFFFFFF00u);
  ui::Application app2(wrapping, "/x/t");
  EXPECT_EQ(app2.tickCount(), 0xFFFFFF00u);
  wrapping.after(100, [] {});
  app2.waitMessage(1000);  // stops at the scheduled action
  EXPECT_EQ(wrapping.elapsedMs(), 100u);
  app2.processMessages();
  app2.waitMessage(400);  // nothing scheduled: stops at the deadline, across the wrap
  EXPECT_EQ(wrapping.elapsedMs(), 500u);
  EXPECT_EQ(app2.tickCount(), 0x000000F4u);
  EXPECT_EQ(static_cast<std::uint32_t>(app2.tickCount() - 0xFFFFFF00u), 500u);
}

TEST_F(AppFixture, ModalBoxAndFileDialogKeepTimersFiring) {
  app.createForm(form);
  timer.setInterval(1000);
  timer.setEnabled(true);
  backend.dismissNextBoxAfter(2500);
  backend.after(500, [this] { app.showError("boom"); });
  backend.runFor(600);  // the box opened at 500 and is open until 3000
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 2000, 3000}));
  EXPECT_EQ(backend.elapsedMs(), 3000u);
  EXPECT_EQ(backend.boxes().at(0).text, "boom.");

  ui::OpenDialog dialog(&form, "Dialog");
  dialog.setFilter("Excel (*.xls)|*.xls");
  dialog.setTitle("EXCEL Arbeitsmappe auswählen");
  backend.answerNextFileDialog("/data/list.xls", 1200);
  EXPECT_TRUE(dialog.execute());
  EXPECT_EQ(dialog.fileName(), "/data/list.xls");
  EXPECT_EQ(backend.elapsedMs(), 4200u);
  EXPECT_EQ(ticks.back(), 4000u);
  EXPECT_FALSE(dialog.execute());  // no answer queued: cancelled, name kept
  EXPECT_EQ(dialog.fileName(), "/data/list.xls");
  ASSERT_EQ(backend.fileDialogs().size(), 2u);
  EXPECT_EQ(backend.fileDialogs()[0].filter, "Excel (*.xls)|*.xls");
  EXPECT_EQ(backend.fileDialogs()[0].title, "EXCEL Arbeitsmappe auswählen");
}

TEST_F(AppFixture, ClipboardFailureIsAnErrorWithTheSystemsText) {
  app.setClipboardText("305419896");
  EXPECT_EQ(backend.clipboardWrites(), (std::vector<std::string>{"305419896"}));
  backend.failClipboard("Zugriff verweigert");
  try {
    app.setClipboardText("1");
    FAIL() << "no error";
  } catch (const ui::Error& e) {
    EXPECT_STREQ(e.what(), "Zwischenablage Zugriff verweigert kann nicht geöffnet werden");
  }
  EXPECT_EQ(backend.clipboardWrites().size(), 1u);
}

TEST_F(AppFixture, TextWidthUsesTheTestFont) {
  ui::Font font;
  EXPECT_EQ(app.textWidth("abc", font), 21);
  EXPECT_EQ(app.textWidth("äö", font), 14);  // characters, not bytes
  backend.setTextWidth("C:\\x", 999);
  EXPECT_EQ(app.textWidth("C:\\x", font), 999);
}

}  // namespace
