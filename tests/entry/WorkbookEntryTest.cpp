// The workbook entry in the headless window: chips come from the simulated reader, workbooks are
// copies of the committed fixtures, and what the entry wrote is read back by xlrd.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "sim/Simulator.h"
#include "tests/device/FakeDriver.h"
#include "tests/entry/SheetReader.h"
#include "tests/support/SimulatorDriver.h"
#include "tests/support/TestPlatform.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"

namespace {

namespace fs = std::filesystem;
using entrytest::CellKey;
using entrytest::CellView;

const std::vector<std::uint8_t> kUid{0x04, 0xA1, 0xB2, 0xC3};
const std::string kUidText = "04 A1 B2 C3";
const std::string kChipNumber = "3283263748";

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CellView number(const std::string& json) { return {"number " + json, -1}; }
CellView text(const std::string& s) { return {"text \"" + s + "\"", -1}; }

// Without xlrd here (the Windows build), the workbook before and after the entry go to the native
// check of scripts/windows-test.sh, named after the running test.
void leaveForNativeCheck(const std::string& path, const std::string& before,
                         const std::map<CellKey, CellView>& changes) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '-');
  entrytest::leaveForNativeCheck(name, before, path, changes);
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() /
            ("chipreg-entry-" + std::to_string(testsupport::processId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "Documents");
    fs::create_directories(work_ / "lists");
    documents_ = std::make_unique<testsupport::DocumentsFolderOverride>(work_ / "Documents");

    auto& s = sim::Simulator::instance();
    s.setClock([this] { return backend_.elapsedMs(); }, [this](std::uint32_t ms) { backend_.advance(ms); });
    s.reset();
    device::fake::resetUsbDevice();
    ASSERT_TRUE(device::setDriver(testsupport::simulatorDriverTable()));
  }

  void TearDown() override {
    form_.reset();
    app_.reset();
    sim::Simulator::instance().setClock(nullptr, nullptr);
    device::clearDriver();
    documents_.reset();
    fs::remove_all(work_);
  }

  // Creates the window; `configIni` is the settings file it finds.
  void start(const std::string& configIni = {}) {
    if (!configIni.empty()) {
      fs::create_directories(work_ / "Documents" / "chipreg");
      std::ofstream(work_ / "Documents" / "chipreg" / "config.ini") << configIni;
    }
    app_ = std::make_unique<ui::Application>(backend_, "/opt/chipreg/chipreg");
    form_ = std::make_unique<TForm1>(*app_);
    app_->createForm(*form_);
  }

  // A private copy of a committed workbook.
  std::string copyFixture(const std::string& name) {
    const fs::path to = work_ / "lists" / name;
    fs::copy_file(fs::path(CHIPREG_XLS_DATA) / name, to, fs::copy_options::overwrite_existing);
    return to.string();
  }

  // Puts a card on the reader until a poll tick has published it, then takes it away, so no
  // later tick publishes again. Ends between two ticks.
  void readChip(const std::vector<std::uint8_t>& uid) {
    auto& s = sim::Simulator::instance();
    s.setCards({{uid, false}});
    const auto published = backend_.clipboardWrites().size();
    for (int i = 0; i < 80 && backend_.clipboardWrites().size() == published; ++i) backend_.runFor(100);
    s.removeCards();
    ASSERT_GT(backend_.clipboardWrites().size(), published) << "the simulator's card was not read";
  }

  void chooseWorkbook(const std::string& path, std::uint32_t dialogOpenMs = 0) {
    backend_.answerNextFileDialog(path, dialogOpenMs);
    form_->Button1.userClick();
  }

  void clickEntry() {
    ASSERT_TRUE(form_->Button2.enabled()) << form_->Button2.caption();
    form_->Button2.userClick();
  }

  // Row, button, pending number and panels as a failed or skipped entry must leave them.
  void expectEntryStillPending(int row) {
    EXPECT_EQ(form_->UpDown1.position(), row);
    EXPECT_EQ(form_->Button2.caption(), "Nr: " + std::to_string(row) + "  EINTRAGEN");
    EXPECT_TRUE(form_->Button2.enabled());
    EXPECT_EQ(form_->ChipNumberText, kChipNumber);
    EXPECT_EQ(form_->Panel1.caption(), kUidText);
    EXPECT_EQ(form_->Panel2.caption(), kChipNumber);
  }

  void expectEntryDone(int rowAfter) {
    EXPECT_EQ(form_->UpDown1.position(), rowAfter);
    EXPECT_EQ(form_->Edit1.text(), std::to_string(rowAfter));
    EXPECT_EQ(form_->Button2.caption(), "KEINE CHIP-NUMMER");
    EXPECT_FALSE(form_->Button2.enabled());
    EXPECT_EQ(form_->ChipNumberText, "");
    EXPECT_EQ(form_->Panel1.caption(), "");
    EXPECT_EQ(form_->Panel2.caption(), "");
  }

  // The one error box the failed entry showed.
  void expectErrorBox(const std::string& text) {
    ASSERT_EQ(backend_.boxes().size(), 1u);
    EXPECT_EQ(backend_.boxes()[0].caption, "chipreg");
    EXPECT_EQ(backend_.boxes()[0].icon, ui::MessageIcon::Stop);
    EXPECT_EQ(backend_.boxes()[0].text, text);
  }

  ui::headless::HeadlessBackend backend_{0};
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<TForm1> form_;
  fs::path work_;
  std::unique_ptr<testsupport::DocumentsFolderOverride> documents_;
};

// --- Choosing the workbook ----------------------------------------------------------------------

TEST_F(EntryTest, ChipReadBeforeAnyWorkbookIsOfferedOnceOneIsChosen) {
  start();
  readChip(kUid);
  EXPECT_EQ(form_->Button2.caption(), "Keine Excel Datei ausgewählt");
  EXPECT_FALSE(form_->Button2.enabled());

  const std::string path = copyFixture("xlwt_small.xls");
  backend_.setCharWidth(1);  // the temporary folder's path fits in full
  chooseWorkbook(path);
  ASSERT_EQ(backend_.fileDialogs().size(), 1u);
  EXPECT_EQ(backend_.fileDialogs()[0].filter, "Excel (*.xls *.xlsx *.xlsm)|*.xls;*.xlsx;*.xlsm|Excel (*.xls)|*.xls");
  EXPECT_EQ(backend_.fileDialogs()[0].title, "EXCEL Arbeitsmappe auswählen");
  EXPECT_EQ(form_->WorkbookPath, path);
  EXPECT_EQ(form_->StaticText1.caption(), " " + path);
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
}

TEST_F(EntryTest, ChoosingWithNothingPendingDisablesAndCancellingChangesNothing) {
  start();
  chooseWorkbook("/srv/lists/first.xls");
  EXPECT_EQ(form_->Button2.caption(), "KEINE CHIP-NUMMER");
  EXPECT_FALSE(form_->Button2.enabled());

  form_->UpDown1.setPosition(7);
  readChip(kUid);
  ASSERT_EQ(form_->Button2.caption(), "Nr: 7  EINTRAGEN");
  backend_.answerNextFileDialog(std::nullopt);
  form_->Button1.userClick();
  EXPECT_EQ(backend_.fileDialogs().size(), 2u);
  EXPECT_EQ(form_->WorkbookPath, "/srv/lists/first.xls");
  EXPECT_EQ(form_->StaticText1.caption(), " /srv/lists/first.xls");
  EXPECT_EQ(form_->Button2.caption(), "Nr: 7  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
}

TEST_F(EntryTest, ChipReadWhileTheDialogIsOpenIsOfferedWhenItCloses) {
  start();
  sim::Simulator::instance().setCards({{kUid, false}});
  chooseWorkbook("/srv/lists/list.xls", 2500);  // ticks at 1000 (connect) and 2000 (read)
  EXPECT_EQ(form_->ChipNumberText, kChipNumber);
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
}

// The path is measured in pixels against StaticText1's width minus 10 (580); the blank put in
// front is not measured. One pixel per character makes the limit a character count.
TEST_F(EntryTest, PathIsShownInFullUpTo580PixelsAndShortenedBeyond) {
  start();
  backend_.setCharWidth(1);
  // The platform's own paths: folders are told apart by its separator.
  const bool windows = testsupport::onWindows();
  const std::string folder = windows ? "C:\\data\\" : "/data/";
  const std::string shortened = windows ? " C:\\...\\" : " /.../";
  const std::size_t fill = 580 - folder.size() - 4;
  const std::string fits = folder + std::string(fill, 'n') + ".xls";  // 580 wide
  chooseWorkbook(fits);
  EXPECT_EQ(form_->StaticText1.caption(), " " + fits);

  const std::string name = std::string(fill + 1, 'n') + ".xls";
  chooseWorkbook(folder + name);  // 581 wide
  EXPECT_EQ(form_->StaticText1.caption(), shortened + name);
  EXPECT_EQ(form_->WorkbookPath, folder + name) << "only the display is shortened";
}

// --- Entering ------------------------------------------------------------------------------------

struct EntryCase {
  const char* name;
  const char* fixture;
  int columnIndex;  // ComboBox1: 0 = "Spalte A"
  int row;
  bool advance;
  std::vector<std::uint8_t> uid;
  const char* numberJson;  // the chip number as xlrd reads it back
  const char* uidText;
  int rowAfter;
};

// Failing rows are named by their case.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryCellsTest : public EntryTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryCellsTest, WritesNumberAndUidIntoTheRowAndNothingElse) {
  const EntryCase& c = GetParam();
  start();
  const std::string path = copyFixture(c.fixture);
  const bool independent = entrytest::independentReader();
  const auto before = independent ? entrytest::readWorkbook(path) : entrytest::WorkbookView{};
  if (independent) {
    ASSERT_TRUE(before.readable);
  }
  const std::string bytes = fileBytes(path);
  form_->ComboBox1.setItemIndex(c.columnIndex);
  form_->UpDown1.setPosition(c.row);
  form_->CheckBox1.setChecked(c.advance);
  chooseWorkbook(path);
  readChip(c.uid);
  clickEntry();

  EXPECT_TRUE(backend_.boxes().empty());
  expectEntryDone(c.rowAfter);
  const CellKey numberCell{0, c.row - 1, c.columnIndex};
  const CellKey uidCell{0, c.row - 1, c.columnIndex + 1};
  if (!independent) {
    EXPECT_NE(fileBytes(path), bytes) << "the workbook was saved";
    leaveForNativeCheck(path, bytes, {{numberCell, number(c.numberJson)}, {uidCell, text(c.uidText)}});
    return;
  }
  const auto after = entrytest::readWorkbook(path);
  ASSERT_TRUE(after.readable);
  const auto changed = entrytest::changedCells(before, after);
  ASSERT_EQ(changed.size(), 2u);
  ASSERT_TRUE(changed.count(numberCell) && changed.at(numberCell));
  ASSERT_TRUE(changed.count(uidCell) && changed.at(uidCell));
  EXPECT_EQ(changed.at(numberCell)->value, number(c.numberJson).value);
  EXPECT_EQ(changed.at(uidCell)->value, text(c.uidText).value);
  // A cell that was there keeps its format.
  for (const CellKey& key : {numberCell, uidCell})
    if (before.cells.count(key)) {
      EXPECT_EQ(after.cells.at(key).xf, before.cells.at(key).xf);
    }
  EXPECT_EQ(after.sheets, before.sheets);
  auto streamsBefore = before.streams, streamsAfter = after.streams;
  streamsBefore.erase("\"Workbook\"");
  streamsAfter.erase("\"Workbook\"");
  EXPECT_EQ(streamsAfter, streamsBefore) << "document properties and other streams stay";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryCellsTest,
    ::testing::Values(
        EntryCase{"ColumnCRow7Advances", "xlwt_small.xls", 2, 7, true, kUid, "3283263748.0",
                  "04 A1 B2 C3", 8},
        EntryCase{"ColumnOWritesOAndP", "xlwt_small.xls", 14, 7, false, {0xFF, 0xFF, 0xFF, 0xFF},
                  "4294967295.0", "FF FF FF FF", 7},
        EntryCase{"Row300AdvancesTo301", "xlwt_small.xls", 0, 300, true, {0x00, 0x00, 0x00, 0x00},
                  "0.0", "00 00 00 00", 301},
        EntryCase{"LastRowOfTheSheetStaysLast", "xlwt_small.xls", 1, 65536, true,
                  {0x10, 0x20, 0x30, 0x40}, "1076895760.0", "10 20 30 40", 65536},
        EntryCase{"OverwritesFormattedCells", "three_sheets_formats_docsummary.xls", 0, 2, true,
                  {0x01, 0x02, 0x03, 0x04}, "67305985.0", "01 02 03 04", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryTest, RowAndColumnAreTakenAtTheClickAndTheCaptionNamesThatRow) {
  start();
  const std::string path = copyFixture("xlwt_small.xls");
  const std::string bytes = fileBytes(path);
  form_->UpDown1.userStep(+1);
  EXPECT_EQ(form_->Button2.caption(), "KEINE CHIP-NUMMER") << "no number pending: no row named";
  chooseWorkbook(path);
  readChip(kUid);
  EXPECT_EQ(form_->Button2.caption(), "Nr: 2  EINTRAGEN");
  // Typed rows: a number in 1..65536 is taken at once, anything else is not.
  form_->Edit1.userSetText("40");
  EXPECT_EQ(form_->Button2.caption(), "Nr: 40  EINTRAGEN");
  for (const char* refused : {"0", "65537", "99999999999999999999", ""}) {
    form_->Edit1.userSetText(refused);
    EXPECT_EQ(form_->UpDown1.position(), 40) << refused;
  }
  form_->Edit1.userSetText("4a");  // not digits: the edit refuses the text itself
  EXPECT_EQ(form_->Edit1.text(), "");
  form_->Edit1.userFinishEditing();
  EXPECT_EQ(form_->Edit1.text(), "40") << "leaving the edit shows the row that is set";
  form_->UpDown1.userSetPosition(12);
  form_->ComboBox1.userSelect(4);  // "Spalte E"
  EXPECT_EQ(form_->Button2.caption(), "Nr: 12  EINTRAGEN") << "the caption follows the row";
  clickEntry();
  expectEntryDone(13);
  if (!entrytest::independentReader()) {
    leaveForNativeCheck(path, bytes, {{{0, 11, 4}, number("3283263748.0")}, {{0, 11, 5}, text(kUidText)}});
    return;
  }
  const auto cells = entrytest::readWorkbook(path).cells;
  EXPECT_EQ(cells.at({0, 11, 4}).value, number("3283263748.0").value);
  EXPECT_EQ(cells.at({0, 11, 5}).value, text(kUidText).value);
  EXPECT_FALSE(cells.count({0, 0, 2})) << "nothing goes to the row of the caption";
}

// A chart as the first sheet takes no cell: the entry fails like any engine failure, unsaved.
TEST_F(EntryTest, ChartAsFirstSheetFailsAndLeavesEverything) {
  start();
  const std::string path = copyFixture("chart_sheet_first.xls");
  const std::string bytes = fileBytes(path);
  chooseWorkbook(path);
  readChip(kUid);
  clickEntry();
  expectErrorBox("The first sheet of \"" + path + "\" is no worksheet.");
  expectEntryStillPending(1);
  EXPECT_EQ(fileBytes(path), bytes);
}

TEST_F(EntryTest, MissingWorkbookDoesNothing) {
  start();
  const std::string path = copyFixture("xlwt_small.xls");
  chooseWorkbook(path);
  readChip(kUid);
  fs::remove(path);
  clickEntry();
  EXPECT_TRUE(backend_.boxes().empty());
  expectEntryStillPending(1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "no file is created";
}

// --- Failures: the engine's text in the stop box, and nothing changed ---------------------------

struct FailureCase {
  const char* name;
  const char* fixture;  // copied to the chosen path; empty: the path is a dangling link
  const char* configIni;
  // The box text for the chosen path.
  std::function<std::string(const std::string&)> boxText;
};

// Failing rows are named by their case.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EntryFailureTest : public EntryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EntryFailureTest, ShowsTheEngineTextAndLeavesEverything) {
  const FailureCase& c = GetParam();
  start(c.configIni);
  std::string path;
  if (*c.fixture) {
    path = copyFixture(c.fixture);
  } else {
    if (testsupport::onWindows()) GTEST_SKIP() << "symbolic links are not made under Wine";
    path = (work_ / "lists" / "link.xls").string();
    fs::create_symlink(work_ / "lists" / "gone.xls", path);
  }
  const std::string bytes = fileBytes(path);
  chooseWorkbook(path);
  readChip(kUid);
  clickEntry();
  expectErrorBox(c.boxText(path));
  expectEntryStillPending(1);
  EXPECT_EQ(fileBytes(path), bytes);
  if (!*c.fixture) {
    EXPECT_FALSE(fs::exists(work_ / "lists" / "gone.xls"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EntryFailureTest,
    ::testing::Values(
        FailureCase{"Encrypted", "encrypted_password.xls", "",
                    [](const std::string&) { return std::string("File is password protected."); }},
        // A stored column outside the list leaves ComboBox1 without selection: column 0.
        FailureCase{"NoColumnSelected", "xlwt_small.xls", "[EXCEL]\nSpalte=20\n",
                    [](const std::string&) { return std::string("Invalid Column (-1)"); }},
        // A link counts by itself: it is there, so the entry tries and reports the open.
        FailureCase{"DanglingLink", "", "",
                    [](const std::string& p) {
                      return "Datei " + p + " kann nicht geöffnet werden. No such file or directory.";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Held by another program: on Linux LibreOffice's lock file beside the workbook says so, on
// Windows the program's open handle that shares neither writing nor deleting.
TEST_F(EntryTest, WorkbookHeldByAnotherProgramFailsToSaveThenSucceeds) {
  start();
  const std::string path = copyFixture("xlwt_small.xls");
  const std::string bytes = fileBytes(path);
  const fs::path lock = work_ / "lists" / ".~lock.xlwt_small.xls#";
  std::unique_ptr<testsupport::HeldOpenFile> held;
  if (testsupport::HeldOpenFile::supported()) {
    held = std::make_unique<testsupport::HeldOpenFile>(path);
    ASSERT_TRUE(held->held());
  } else {
    std::ofstream(lock) << ",someone,host,01.01.2024 10:00,file:///home/someone/.config/libreoffice/4;";
  }
  const auto entriesBefore = std::distance(fs::directory_iterator(work_ / "lists"), fs::directory_iterator());
  chooseWorkbook(path);
  readChip(kUid);
  clickEntry();
  ASSERT_EQ(backend_.boxes().size(), 1u);
  const std::string prefix = "Datei \"" + path + "\" kann nicht erstellt werden. ";
  EXPECT_EQ(backend_.boxes()[0].text.substr(0, prefix.size()), prefix);
  EXPECT_GT(backend_.boxes()[0].text.size(), prefix.size()) << "with the reason";
  expectEntryStillPending(1);
  EXPECT_EQ(fileBytes(path), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "lists"), fs::directory_iterator()), entriesBefore)
      << "no temporary file is left";

  if (held) {
    held.reset();
  } else {
    fs::remove(lock);
  }
  clickEntry();
  EXPECT_EQ(backend_.boxes().size(), 1u);
  expectEntryDone(2);
  if (!entrytest::independentReader()) {
    EXPECT_NE(fileBytes(path), bytes) << "the workbook was saved";
    leaveForNativeCheck(path, bytes, {{{0, 0, 0}, number("3283263748.0")}, {{0, 0, 1}, text(kUidText)}});
    return;
  }
  const auto cells = entrytest::readWorkbook(path).cells;
  EXPECT_EQ(cells.at({0, 0, 0}).value, number("3283263748.0").value);
  EXPECT_EQ(cells.at({0, 0, 1}).value, text(kUidText).value);
}

}  // namespace
