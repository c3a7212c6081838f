// The main window: its start state, the create/close order with the device, the interval rule,
// the drag flag, the info page, and the program start without a driver library.
#include <gtest/gtest.h>

#include <optional>

#include "Form1Harness.h"
#include "app/Chipreg.h"
#include "app/InfoPage.h"
#include "chipreg/Version.h"
#include "device/D2XXUnit.h"
#include "device/DriverLibrary.h"
#include "device/SerialDriver.h"

namespace {

TEST(Form1Start, FirstStartShowsEveryControlAsDesigned) {
  Form1Harness h;
  TForm1& f = h.create();
  EXPECT_EQ(f.caption(), "FTDI FT232 USB to UART TTL / PN532 - Kein Gerät vorhanden ...");
  EXPECT_EQ(f.clientWidth(), 624);
  EXPECT_EQ(f.clientHeight(), 311);
  EXPECT_TRUE(f.fixedSize());
  EXPECT_TRUE(f.minimizeBox());
  EXPECT_EQ(f.PageControl1.activePageIndex(), 0);
  EXPECT_EQ(f.PageControl1.cursor(), ui::Cursor::HandPoint);

  struct Row {
    ui::Control* control;
    int left, top, width, height;
    const char* text;
  };
  const Row rows[] = {
      {&f.TabSheet1, 4, 27, 616, 280, "Daten"},
      {&f.TabSheet2, 4, 27, 616, 280, "Logging"},
      {&f.TabSheet3, 4, 27, 616, 280, "Info"},
      {&f.Label1, 15, 23, 60, 16, "UID hex:"},
      {&f.Panel1, 84, 15, 190, 33, ""},
      {&f.Label2, 300, 23, 100, 16, "CHIP Nummer:"},
      {&f.Panel2, 410, 15, 190, 33, ""},
      {&f.Label3, 17, 60, 583, 18, "Codierung Hex to Dec -> Little-Endian"},
      {&f.GroupBox1, 0, 95, 616, 2, ""},
      {&f.Button1, 10, 112, 280, 30, "EXCEL Datei auswählen"},
      {&f.Button2, 320, 112, 280, 30, "KEINE CHIP-NUMMER"},
      {&f.StaticText1, 10, 156, 590, 22, ""},
      {&f.ComboBox1, 10, 195, 110, 26, ""},
      {&f.Label4, 173, 199, 165, 18, "Nächste Zeile (Nummer):"},
      {&f.Edit1, 344, 195, 67, 26, "1"},
      {&f.UpDown1, 411, 195, 90, 26, ""},
      {&f.ComboBox2, 10, 240, 110, 26, ""},
      {&f.Label5, 126, 244, 105, 18, "Timer Intervall"},
      {&f.CheckBox1, 333, 244, 267, 17, "Zeile (Nummer) automatisch erhöhen"},
      {&f.Label6, 35, 30, 540, 41, "FTDI FT232 USB to UART TTL / PN532"},
      {&f.Label7, 37, 32, 540, 41, "FTDI FT232 USB to UART TTL / PN532"},
      {&f.Label8, 35, 85, 540, 24, nullptr},
      {&f.Label33, 16, 120, 580, 33, nullptr},
      {&f.Label35, 16, 160, 580, 33, nullptr},
      {&f.Label39, 16, 210, 580, 33, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control->name());
    EXPECT_EQ(r.control->left(), r.left);
    EXPECT_EQ(r.control->top(), r.top);
    EXPECT_EQ(r.control->width(), r.width);
    EXPECT_EQ(r.control->height(), r.height);
    if (r.text) {
      EXPECT_EQ(r.control->caption(), r.text);
    }
    EXPECT_TRUE(r.control->visible());
  }

  EXPECT_FALSE(f.Button2.enabled());
  EXPECT_TRUE(f.Button1.enabled());
  EXPECT_EQ(f.ComboBox1.items().size(), 15u);
  EXPECT_EQ(f.ComboBox1.items().back(), "Spalte O");
  EXPECT_EQ(f.ComboBox1.text(), "Spalte A");
  EXPECT_EQ(f.ComboBox2.items(), (std::vector<std::string>{"1 Sekunde", "2 Sekunden", "3 Sekunden",
                                                           "4 Sekunden", "5 Sekunden"}));
  EXPECT_EQ(f.ComboBox2.text(), "1 Sekunde");
  EXPECT_EQ(f.UpDown1.min(), 1);
  EXPECT_EQ(f.UpDown1.max(), 65536);
  EXPECT_EQ(f.UpDown1.position(), 1);
  EXPECT_EQ(f.UpDown1.buddy(), &f.Edit1);
  EXPECT_EQ(f.UpDown1.orientation(), ui::Orientation::Horizontal);
  EXPECT_FALSE(f.Edit1.readOnly());
  EXPECT_TRUE(f.Edit1.numbersOnly());
  EXPECT_EQ(f.Memo1.maxLines(), 10000u);
  EXPECT_TRUE(f.CheckBox1.checked());
  EXPECT_TRUE(f.Memo1.lines().empty());
  EXPECT_EQ(f.Memo1.scrollBars(), ui::ScrollBars::Both);
  EXPECT_EQ(f.Memo1.font().family, "Consolas");
  EXPECT_EQ(f.Memo1.font().height, 15);
  EXPECT_EQ(f.Panel1.font().color, ui::colors::kRed);
  EXPECT_EQ(f.Panel2.font().color, ui::colors::kGreen);
  EXPECT_EQ(f.Panel1.bevelInner(), ui::Bevel::Lowered);
  EXPECT_TRUE(f.Panel2.font().bold);
  EXPECT_EQ(f.Panel2.font().height, 24);
  EXPECT_TRUE(f.Label3.font().italic);
  EXPECT_TRUE(f.Label6.transparent() && f.Label7.transparent());
  EXPECT_EQ(f.Label6.font().color, ui::colors::kLime);
  EXPECT_EQ(f.Label39.font().color, ui::colors::kBlue);
  EXPECT_TRUE(f.Label39.font().underline);
  EXPECT_EQ(f.Label39.cursor(), ui::Cursor::HandPoint);
  for (ui::Control* c : {static_cast<ui::Control*>(&f.Button1), static_cast<ui::Control*>(&f.Button2),
                         static_cast<ui::Control*>(&f.ComboBox1), static_cast<ui::Control*>(&f.UpDown1),
                         static_cast<ui::Control*>(&f.CheckBox1)}) {
    EXPECT_EQ(c->cursor(), ui::Cursor::HandPoint) << c->name();
  }
  EXPECT_EQ(f.ComboBox2.cursor(), ui::Cursor::Default);
  EXPECT_EQ(f.OpenDialog1.filter(), "Excel (*.xls *.xlsx *.xlsm)|*.xls;*.xlsx;*.xlsm|Excel (*.xls)|*.xls");
  EXPECT_EQ(f.OpenDialog1.title(), "EXCEL Arbeitsmappe auswählen");
  EXPECT_TRUE(f.Timer1.enabled());
  EXPECT_EQ(f.Timer1.interval(), 1000u);
  EXPECT_FALSE(f.DeviceConnected);
  EXPECT_FALSE(device::UsbDevice.ShowErrors);
  EXPECT_EQ(device::UsbDevice.BaudRate, 115200u);
  EXPECT_EQ(device::UsbDevice.WordLength, 8);
}

// Every control's look as designed, one row each: font family, character height in pixels, bold,
// italic, underline and colour, horizontal alignment where the design gives one, and the vertical
// alignment of the labels. The values are the design's own, written out here, so a wrong number in
// the form description shows.
TEST(Form1Start, EveryControlHasItsDesignFontAlignmentAndColour) {
  Form1Harness h;
  TForm1& f = h.create();
  using ui::Alignment;
  using ui::VerticalAlignment;
  const ui::Color windowText = ui::Color::of(ui::Color::System::WindowText);
  const ui::Color red = ui::Color::rgb(255, 0, 0);
  const ui::Color green = ui::Color::rgb(0, 128, 0);
  const ui::Color lime = ui::Color::rgb(0, 255, 0);
  const ui::Color blue = ui::Color::rgb(0, 0, 255);
  const ui::Color black = ui::Color::rgb(0, 0, 0);
  constexpr bool B = true;  // bold, italic or underlined
  constexpr bool n = false;

  struct Row {
    ui::Control* control;
    const char* family;
    int height;
    bool bold, italic, underline;
    ui::Color color;
    std::optional<Alignment> alignment;  // none where the design gives none
    VerticalAlignment layout = VerticalAlignment::Top;  // labels only
  };
  const std::optional<Alignment> any;
  const Row rows[] = {
      {&f, "Tahoma", 15, n, n, n, windowText, any},
      {&f.Label1, "Tahoma", 15, n, n, n, windowText, Alignment::Right},
      {&f.Panel1, "Tahoma", 24, B, n, n, red, any},
      {&f.Label2, "Tahoma", 15, n, n, n, windowText, Alignment::Right},
      {&f.Panel2, "Tahoma", 24, B, n, n, green, any},
      {&f.Label3, "Tahoma", 13, n, B, n, windowText, Alignment::Center},
      {&f.GroupBox1, "Tahoma", 15, n, n, n, windowText, any},
      {&f.Button1, "Tahoma", 15, B, n, n, windowText, any},
      {&f.Button2, "Tahoma", 15, B, n, n, windowText, any},
      {&f.StaticText1, "Tahoma", 15, n, n, n, windowText, Alignment::Left},
      {&f.ComboBox1, "Tahoma", 15, n, n, n, windowText, any},
      {&f.Label4, "Tahoma", 15, n, n, n, windowText, Alignment::Right},
      {&f.Edit1, "Tahoma", 15, B, n, n, windowText, Alignment::Center},
      {&f.ComboBox2, "Tahoma", 15, n, n, n, windowText, any},
      {&f.Label5, "Tahoma", 15, n, n, n, windowText, Alignment::Left},
      {&f.CheckBox1, "Tahoma", 15, n, n, n, windowText, any},
      {&f.Memo1, "Consolas", 15, n, n, n, windowText, any},
      {&f.Label6, "Tahoma", 27, B, n, n, lime, Alignment::Center},
      {&f.Label7, "Tahoma", 27, B, n, n, green, Alignment::Center},
      {&f.Label8, "Tahoma", 19, n, n, n, windowText, Alignment::Center},
      {&f.Label33, "Tahoma", 19, B, n, n, black, Alignment::Center, VerticalAlignment::Center},
      {&f.Label35, "Tahoma", 19, n, n, n, black, Alignment::Center, VerticalAlignment::Center},
      {&f.Label39, "Tahoma", 16, n, n, B, blue, Alignment::Center, VerticalAlignment::Center},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control->name());
    const ui::Font& font = r.control->font();
    EXPECT_EQ(font.family, r.family);
    EXPECT_EQ(font.height, r.height);
    EXPECT_EQ(font.bold, r.bold);
    EXPECT_EQ(font.italic, r.italic);
    EXPECT_EQ(font.underline, r.underline);
    EXPECT_EQ(font.color, r.color);
    if (r.alignment) {
      EXPECT_EQ(r.control->alignment(), *r.alignment);
    }
    if (const auto* label = dynamic_cast<const ui::Label*>(r.control)) {
      EXPECT_EQ(label->layout(), r.layout);
    }
  }
  // The rule between the read values and the workbook controls is a bar of medium grey.
  EXPECT_EQ(f.GroupBox1.color(), ui::Color::rgb(160, 160, 164));
}

TEST(Form1Timer, IntervalRuleAndChangeRestartsThePeriod) {
  EXPECT_EQ(PollIntervalMs(-1), 0u);
  EXPECT_EQ(PollIntervalMs(0), 1000u);
  EXPECT_EQ(PollIntervalMs(4), 5000u);

  Form1Harness h;
  TForm1& f = h.create();
  std::vector<std::uint64_t> ticks;
  f.Timer1.onTimer = [&] { ticks.push_back(h.backend.elapsedMs()); };
  h.backend.selectAfter(1500, f.ComboBox2, 2);  // 3 Sekunden
  h.backend.selectAfter(5000, f.ComboBox2, 2);  // the same entry again: period starts anew
  h.backend.runFor(9000);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 4500, 8000}));
}

// Counts the adapter's close calls through a driver table of our own.
int gCloseCalls = 0;
device::FtStatus fakeOpen(int, device::FtHandle* h) {
  *h = &gCloseCalls;
  return device::kFtOk;
}
device::FtStatus fakeClose(device::FtHandle) {
  ++gCloseCalls;
  return device::kFtOk;
}
device::FtStatus fakeHandle(device::FtHandle) { return device::kFtOk; }
device::FtStatus fakePurge(device::FtHandle, std::uint32_t) { return device::kFtOk; }
device::FtStatus fakeBaud(device::FtHandle, std::uint32_t) { return device::kFtOk; }
device::FtStatus fakeData(device::FtHandle, std::uint8_t, std::uint8_t, std::uint8_t) { return device::kFtOk; }
device::FtStatus fakeTimeouts(device::FtHandle, std::uint32_t, std::uint32_t) { return device::kFtOk; }
device::FtStatus fakeQueue(device::FtHandle, std::uint32_t* n) {
  *n = 0;
  return device::kFtOk;
}
device::FtStatus fakeIo(device::FtHandle, void*, std::uint32_t, std::uint32_t* n) {
  *n = 0;
  return device::kFtOk;
}

TEST(Form1Close, ClosesTheAdapterOnlyWhenConnectedAndStopsTheTimer) {
  device::DriverTable table{fakeOpen, fakeClose, fakeHandle, fakePurge, fakeBaud,
                            fakeData, fakeTimeouts, fakeQueue, fakeIo, fakeIo};
  ASSERT_TRUE(device::setDriver(table));
  for (bool connected : {false, true}) {
    SCOPED_TRACE(connected);
    gCloseCalls = 0;
    Form1Harness h;
    TForm1& f = h.create();
    f.DeviceConnected = connected;
    ASSERT_TRUE(f.close());
    EXPECT_EQ(gCloseCalls, connected ? 1 : 0);
    EXPECT_FALSE(f.Timer1.enabled());
    EXPECT_TRUE(std::filesystem::exists(h.settingsFile()));
  }
  device::clearDriver();
}

TEST(Form1Drag, MoveLoopSetsAndClearsWindowMoving) {
  Form1Harness h;
  TForm1& f = h.create();
  h.backend.beginDragAfter(100, f);
  h.backend.after(200, [&] { EXPECT_TRUE(f.WindowMoving); });
  h.backend.endDragAfter(300, f);
  h.backend.runFor(400);
  EXPECT_FALSE(f.WindowMoving);
}

TEST(InfoPage, VersionLineKeepsTheNumbersInTheirPlaces) {
  EXPECT_EQ(FormatVersionText({2, 3, 4, 5}), "Version: 2.3.4.5");
  EXPECT_EQ(FormatVersionText({1, 0, 0, 0}), "Version: 1.0.0.0");
  EXPECT_EQ(FormatVersionText({65535, 65535, 65535, 65535}), "Version: 65535.65535.65535.65535");

  Form1Harness h;
  TForm1& f = h.create();
  const std::string suffix = testsupport::onWindows() ? " - Windows 64Bit" : " - Linux 64Bit";
  EXPECT_EQ(f.Label8.caption(), "Version: 1.0.1.134" + suffix);
  EXPECT_EQ(f.VersionSuffix, suffix);
  EXPECT_EQ(f.Label33.caption(), "© 2026 chipreg authors");
  EXPECT_NE(f.Label35.caption().find(chipreg::kCompilerVersion), std::string::npos);
}

TEST(InfoPage, LinkOpensTheShippedDocumentationOnEveryClick) {
  EXPECT_EQ(FileUrl("/opt/chip reg/README.md"), "file:///opt/chip%20reg/README.md");
  EXPECT_EQ(FileUrl(std::filesystem::path(u8"/d/Übersicht.md")), "file:///d/%C3%9Cbersicht.md");

  Form1Harness h;
  writeFile(h.home.root() / "bin" / "README.md", "# chipreg\n");
  EXPECT_EQ(DocumentationUrl(h.home.root() / "bin" / "chipreg"),
            FileUrl(std::filesystem::canonical(h.home.root() / "bin" / "README.md")));

  TForm1& f = h.create();
  EXPECT_EQ(f.Label39.caption().rfind("file:///", 0), 0u);
  h.backend.setOpenUrlResult(false);  // no browser: nothing is reported
  h.backend.clickAfter(10, f.Label39);
  h.backend.clickAfter(20, f.Label39);
  h.backend.runFor(30);
  EXPECT_EQ(h.backend.openedUrls(), (std::vector<std::string>{f.Label39.caption(), f.Label39.caption()}));
  EXPECT_TRUE(h.backend.boxes().empty());
}

TEST(ProgramStart, MissingOrBrokenDriverLibraryIsOneLogLineAndTheToolRunsOn) {
  for (bool brokenFile : {false, true}) {
    SCOPED_TRACE(brokenFile);
    TempHome home;
    const auto exe = home.root() / "bin" / "chipreg";
    std::filesystem::create_directories(exe.parent_path());
    if (brokenFile) writeFile(exe.parent_path() / device::DriverLibrary::fileName(), "not a library");
    // Where the kernel serial driver (Linux) looks for adapters: empty folders, so no real
    // adapter of this machine takes part.
    const auto serialPaths = device::serial::searchPaths();
    std::filesystem::create_directories(home.root() / "dev" / "serial" / "by-id");
    device::serial::setSearchPaths({home.root() / "dev" / "serial" / "by-id", home.root() / "dev"});
    // Nor does a smart-card service of this machine: the client library looks for it at a socket
    // that does not exist.
    const std::optional<std::string> pcscSocket = testsupport::getEnv("PCSCLITE_CSOCK_NAME");
    testsupport::setEnv("PCSCLITE_CSOCK_NAME", (home.root() / "no-pcscd.comm").string());
    ui::headless::HeadlessBackend backend;
    std::vector<std::string> lines;
    std::string caption;
    RunOptions options{exe, [&](TForm1& form) {
                         backend.closeAfter(3000, form);  // three ticks without a driver
                         backend.after(2999, [&] {
                           lines = form.Memo1.lines();
                           caption = form.caption();
                         });
                       }};
    EXPECT_EQ(runChipreg(backend, options), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(device::DriverLibrary::fileName()), std::string::npos) << lines[0];
    EXPECT_EQ(caption, kCaptionAbsent);
    EXPECT_TRUE(backend.boxes().empty());
    EXPECT_TRUE(std::filesystem::exists(home.settingsFolder("chipreg") / "config.ini"));
    device::serial::setSearchPaths(serialPaths);
    testsupport::setEnv("PCSCLITE_CSOCK_NAME", pcscSocket);
  }
}

}  // namespace
