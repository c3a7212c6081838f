// Settings carried from one run to the next: the folder, loading with its defaults and rules,
// saving at close, and a settings file that cannot be written.
#include <gtest/gtest.h>

#include "Form1Harness.h"
#include "app/IniFile.h"
#include "app/Platform.h"
#include "app/Settings.h"

namespace {

TEST(SettingsPaths, BaseNameAndFolder) {
  EXPECT_EQ(ExeBaseNameOf("/opt/tools/ChipReg.exe"), "ChipReg");
  EXPECT_EQ(ExeBaseNameOf("/opt/tools/chip.reg.v2.exe"), "chip.reg.v2");
  EXPECT_EQ(ExeBaseNameOf("/opt/tools/chipreg"), "chipreg");
  EXPECT_EQ(SettingsFolderFor("C:\\Users\\a\\Documents", "ChipReg", '\\'),
            "C:\\Users\\a\\Documents\\ChipReg\\");
  EXPECT_EQ(SettingsFolderFor("", "ChipReg", '\\'), "\\ChipReg\\");  // no Documents folder
  EXPECT_EQ(SettingsFolderFor("/home/a/Dokumente", "chipreg", '/'), "/home/a/Dokumente/chipreg/");
}

TEST(SettingsPaths, DocumentsFolderComesFromUserDirsThenHome) {
  if (testsupport::onWindows()) GTEST_SKIP() << "the XDG user folders exist on Linux only";
  Form1Harness h;
  writeFile(h.home.root() / ".config" / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  TForm1& form = h.create();
  EXPECT_EQ(form.SettingsFolder, (h.home.root() / "Dokumente" / "ChipReg").string() + "/");
  EXPECT_TRUE(std::filesystem::is_directory(h.home.root() / "Dokumente" / "ChipReg"));
}

// Windows takes the folder from the shell, so a user who moved Documents (to another drive, or
// its root) has the settings follow at once.
TEST(SettingsPaths, DocumentsFolderIsTheShellsOnWindows) {
  if (!testsupport::onWindows()) GTEST_SKIP() << "the shell's known folders exist on Windows only";
  const std::string own = DocumentsFolder();
  ASSERT_GE(own.size(), 4u);
  EXPECT_EQ(own.substr(1, 2), ":\\") << own;
  EXPECT_EQ(own.find('/'), std::string::npos) << own;
  EXPECT_NE(own.back(), '\\') << own;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(own))) << own;
  {
    TempHome home;
    EXPECT_EQ(DocumentsFolder(), (home.root() / "Documents").string());
  }
  {
    testsupport::DocumentsFolderOverride root(std::filesystem::path("Z:\\"));
    EXPECT_EQ(DocumentsFolder(), "Z:");
    EXPECT_EQ(SettingsFolderFor(DocumentsFolder(), "ChipReg", PathSeparator()), "Z:\\ChipReg\\");
  }
  EXPECT_EQ(DocumentsFolder(), own) << "the user's own folder comes back";
}

TEST(SettingsFirstRun, FolderMadeAtStartFileOnlyAtCloseInTableOrder) {
  Form1Harness h;
  TForm1& form = h.create();
  EXPECT_EQ(form.SettingsFolder, folderText(h.home.settingsFolder("ChipReg")));
  EXPECT_TRUE(std::filesystem::is_directory(h.home.settingsFolder("ChipReg")));
  EXPECT_FALSE(std::filesystem::exists(h.settingsFile()));
  EXPECT_EQ(form.left(), 80);
  EXPECT_EQ(form.top(), 50);

  EXPECT_TRUE(form.close());
  EXPECT_EQ(readFile(h.settingsFile()),
            newFileLines("[WINDOW]\nLeft=80\nTop=50\n[TIMER]\nIntervall=0\n[EXCEL]\nSpalte=0\nAutomatisch=1\n"));
}

struct LoadCase {
  const char* name;
  const char* file;
  int left, top, interval, column;
  bool automatic;
};

TEST(SettingsLoad, ValuesAndTheirRules) {
  const LoadCase cases[] = {
      {"interval 3", "[TIMER]\nIntervall=3\n", 80, 50, 3, 0, true},
      {"interval 7", "[TIMER]\nIntervall=7\n", 80, 50, -1, 0, true},
      {"interval -1", "[TIMER]\nIntervall=-1\n", 80, 50, -1, 0, true},
      {"column 20", "[EXCEL]\nSpalte=20\n", 80, 50, 0, -1, true},
      {"column 14", "[EXCEL]\nSpalte=14\n", 80, 50, 0, 14, true},
      {"left -1200", "[WINDOW]\nLeft=-1200\n", -1200, 50, 0, 0, true},
      {"left hex", "[WINDOW]\nLeft=0x64\n", 100, 50, 0, 0, true},
      {"left blanks", "[WINDOW]\nLeft=  100\n", 100, 50, 0, 0, true},
      {"left letters", "[WINDOW]\nLeft=100abc\n", 80, 50, 0, 0, true},
      {"left empty", "[WINDOW]\nLeft=\n", 80, 50, 0, 0, true},
      {"top too big", "[WINDOW]\nTop=2147483648\n", 80, 50, 0, 0, true},
      {"top smallest", "[WINDOW]\nTop=-2147483648\n", 80, INT32_MIN, 0, 0, true},
      {"auto 0", "[EXCEL]\nAutomatisch=0\n", 80, 50, 0, 0, false},
      {"auto 2", "[EXCEL]\nAutomatisch=2\n", 80, 50, 0, 0, true},
      {"auto -1", "[EXCEL]\nAutomatisch=-1\n", 80, 50, 0, 0, true},
      {"auto false", "[EXCEL]\nAutomatisch=false\n", 80, 50, 0, 0, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Form1Harness h;
    writeFile(h.settingsFile(), c.file);
    TForm1& form = h.create();
    EXPECT_EQ(form.left(), c.left);
    EXPECT_EQ(form.top(), c.top);
    EXPECT_EQ(form.ComboBox2.itemIndex(), c.interval);
    EXPECT_EQ(form.ComboBox1.itemIndex(), c.column);
    EXPECT_EQ(form.CheckBox1.checked(), c.automatic);
    EXPECT_EQ(form.Timer1.interval(), PollIntervalMs(c.interval));
  }
}

TEST(SettingsLoad, StoredIntervalGivesTheFirstTickAndNoListEvent) {
  Form1Harness h;
  writeFile(h.settingsFile(), "[TIMER]\nIntervall=3\n");
  TForm1& form = h.create();
  std::vector<std::uint64_t> ticks;
  form.Timer1.onTimer = [&] { ticks.push_back(h.backend.elapsedMs()); };
  h.backend.runFor(8000);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{4000, 8000}));
  EXPECT_EQ(form.ComboBox2.text(), "4 Sekunden");
}

TEST(SettingsLoad, IndexNamingNoEntryStopsTheTimerAndIsStoredBackAsMinusOne) {
  Form1Harness h;
  writeFile(h.settingsFile(), "[TIMER]\nIntervall=7\n[EXCEL]\nSpalte=20\n");
  TForm1& form = h.create();
  int ticks = 0;
  form.Timer1.onTimer = [&] { ++ticks; };
  h.backend.runFor(20000);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(form.close());
  const IniFile ini(h.settingsFile());
  EXPECT_EQ(ini.readString("TIMER", "Intervall", ""), "-1");
  EXPECT_EQ(ini.readString("EXCEL", "Spalte", ""), "-1");
}

TEST(SettingsSave, RoundTripKeepsUnknownKeysAndStoresTheRestoredPosition) {
  Form1Harness h;
  writeFile(h.settingsFile(), "[WINDOW]\nLeft=10\nTop=20\nMonitor=2\n[Extra]\nA=b\n");
  TForm1& form = h.create();
  form.userMoved(-1200, 333);
  form.userSetWindowState(ui::WindowState::Minimized);  // left/top keep the restored position
  form.ComboBox2.userSelect(4);
  form.ComboBox1.userSelect(2);
  form.CheckBox1.userToggle();
  ASSERT_TRUE(form.close());
  // A file without CRLF is written back with the platform's line end.
  EXPECT_EQ(readFile(h.settingsFile()),
            newFileLines("[WINDOW]\nLeft=-1200\nTop=333\nMonitor=2\n[Extra]\nA=b\n[TIMER]\nIntervall=4\n"
                         "[EXCEL]\nSpalte=2\nAutomatisch=0\n"));

  Form1Harness again;
  writeFile(again.settingsFile(), readFile(h.settingsFile()));
  TForm1& next = again.create();
  EXPECT_EQ(next.left(), -1200);
  EXPECT_EQ(next.top(), 333);
  EXPECT_EQ(next.ComboBox2.text(), "5 Sekunden");
  EXPECT_EQ(next.ComboBox1.text(), "Spalte C");
  EXPECT_FALSE(next.CheckBox1.checked());
}

TEST(SettingsSave, ReadOnlyFileShowsTheErrorAndKeepsTheWindowOpenEveryTime) {
  Form1Harness h;
  writeFile(h.settingsFile(), "[WINDOW]\nLeft=5\n");
  std::filesystem::permissions(h.settingsFile(), std::filesystem::perms::owner_read);
  TForm1& form = h.create();
  h.backend.closeAfter(1000, form);
  h.backend.closeAfter(2000, form);
  h.backend.setRunLimit(5000);
  h.app.run();

  EXPECT_FALSE(form.closed());
  EXPECT_TRUE(form.Timer1.enabled()) << "the window stays open and keeps polling";
  ASSERT_EQ(h.backend.boxes().size(), 2u);
  for (const auto& box : h.backend.boxes()) {
    EXPECT_EQ(box.text, "In " + h.settingsFile().string() + " kann nicht geschrieben werden.");
    EXPECT_EQ(box.caption, "Chipreg");
    EXPECT_EQ(box.icon, ui::MessageIcon::Stop);
  }
  EXPECT_EQ(readFile(h.settingsFile()), "[WINDOW]\nLeft=5\n");

  std::filesystem::permissions(h.settingsFile(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  form.userMoved(90, 60);
  EXPECT_TRUE(form.close());  // once the file can be written, the window closes
  EXPECT_EQ(IniFile(h.settingsFile()).readInteger("WINDOW", "Left", 0), 90);
}

}  // namespace
