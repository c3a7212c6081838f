// The notice line of the "Daten" page in the headless window, in virtual time against the
// simulated reader: a chip published while a workbook is chosen is looked up in its chip column;
// the line says where the list already holds it or that it is new, follows the chosen column
// and the entries made, and names a chip whose UID gives no number. Publication (panels,
// clipboard, entry button) stays as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "sim/Simulator.h"
#include "tests/device/FakeDriver.h"
#include "tests/list/ListWorkbooks.h"
#include "tests/support/SimulatorDriver.h"
#include "tests/support/TestPlatform.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"
#include "workbook/ListLookup.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kUid{0x04, 0xA1, 0xB2, 0xC3};  // chip number 3283263748

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = testsupport::freshTempFolder("chipreg-notice-");
    fs::create_directories(work_ / "Documents");
    documents_ = std::make_unique<testsupport::DocumentsFolderOverride>(work_ / "Documents");
    auto& s = sim::Simulator::instance();
    s.setClock([this] { return backend_.elapsedMs(); }, [this](std::uint32_t ms) { backend_.advance(ms); });
    s.reset();
    device::fake::resetUsbDevice();
    ASSERT_TRUE(device::setDriver(testsupport::simulatorDriverTable()));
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
  void TearDown() override {
    form_.reset();
    app_.reset();
    sim::Simulator::instance().setClock(nullptr, nullptr);
    device::clearDriver();
    documents_.reset();
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  // A card on the reader until a tick has published it, then taken away.
  void readChip(const std::vector<std::uint8_t>& uid) {
    auto& s = sim::Simulator::instance();
    s.setCards({{uid, false}});
    const auto published = backend_.clipboardWrites().size();
    for (int i = 0; i < 80 && backend_.clipboardWrites().size() == published; ++i) backend_.runFor(100);
    s.removeCards();
    ASSERT_GT(backend_.clipboardWrites().size(), published) << "the simulator's card was not read";
    backend_.runFor(1500);
  }
  void chooseWorkbook(const std::string& path) {
    backend_.answerNextFileDialog(path, 0);
    form_->Button1.userClick();
  }
  std::string notice() const { return form_->Label40.caption(); }
  bool noticeStandsOut() const { return form_->Label40.font().color == ui::colors::kRed; }

  ui::headless::HeadlessBackend backend_{0};
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<TForm1> form_;
  fs::path work_;
  std::unique_ptr<testsupport::DocumentsFolderOverride> documents_;
};

struct NoticeCase {
  const char* name;
  bool xlsx;
  int columnIndex;  // ComboBox1: 0 is column A
  std::string notice;
  bool standsOut;
};

class NoticeCases : public NoticeTest, public ::testing::WithParamInterface<NoticeCase> {};

// Column B holds the chip as a number (row 1) and as texts of its digits (rows 2 and 3; in the
// .xlsx row 2 is a formula's result); column A does not hold it.
TEST_P(NoticeCases, ChipPublishedWithAWorkbookChosenIsLookedUp) {
  start();
  const NoticeCase& c = GetParam();
  const std::string path = c.xlsx ? listtest::writeXlsx(work_) : listtest::writeXls(work_);
  form_->ComboBox1.setItemIndex(c.columnIndex);
  chooseWorkbook(path);
  EXPECT_EQ(notice(), "");
  readChip(kUid);
  EXPECT_EQ(notice(), c.notice);
  EXPECT_EQ(noticeStandsOut(), c.standsOut);
  // Publication as without the look-up.
  EXPECT_EQ(form_->Panel2.caption(), "3283263748");
  EXPECT_EQ(backend_.clipboardWrites().back(), "3283263748");
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
  EXPECT_EQ(form_->PageControl1.activePageIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NoticeCases,
    ::testing::Values(NoticeCase{"XlsNumberAndDigitTexts", false, 1, "Chip 3283263748 steht bereits in Zeilen 1, 2, 3", true},
                      NoticeCase{"XlsxNumberAndDigitText", true, 1, "Chip 3283263748 steht bereits in Zeilen 1, 3", true},
                      NoticeCase{"XlsOtherColumn", false, 0, "Chip 3283263748 ist neu in der Liste", false},
                      NoticeCase{"XlsxOtherColumn", true, 0, "Chip 3283263748 ist neu in der Liste", false}),
    [](const auto& info) { return std::string(info.param.name); });

// New, entered, then read again: the entry's save is seen by the next look-up, and the notice
// is cleared with the pending number. A chip read before any workbook is chosen is looked up
// when one is.
TEST_F(NoticeTest, AnEntryMadeIsFoundByTheNextRead) {
  start();
  const std::string path = listtest::writeXls(work_);
  form_->ComboBox1.setItemIndex(3);  // column D: empty
  form_->UpDown1.setPosition(12);
  readChip(kUid);
  EXPECT_EQ(notice(), "");
  chooseWorkbook(path);
  EXPECT_EQ(notice(), "Chip 3283263748 ist neu in der Liste");
  form_->Button2.userClick();
  EXPECT_EQ(backend_.boxes().size(), 0u);
  EXPECT_EQ(notice(), "");
  readChip(kUid);
  EXPECT_EQ(notice(), "Chip 3283263748 steht bereits in Zeile 12");
  EXPECT_TRUE(noticeStandsOut());
}

// A workbook that cannot be read says so on the line; publication and the button are as before,
// and no box appears (the entry reports the error when it is tried).
TEST_F(NoticeTest, UnreadableWorkbookIsNamedOnTheLine) {
  start();
  const fs::path path = work_ / "broken.xls";
  std::ofstream(path) << "no workbook";
  chooseWorkbook(listtest::utf8(path));
  readChip(kUid);
  EXPECT_EQ(notice().rfind("Liste nicht lesbar: ", 0), 0u) << notice();
  EXPECT_TRUE(noticeStandsOut());
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_EQ(backend_.boxes().size(), 0u);
}

// A UID without a chip number (the PC/SC path hands 7-byte UIDs to this hook) is named.
TEST_F(NoticeTest, SevenByteUidIsNamedAsNotSupported) {
  start();
  form_->ShowUidWithoutNumber({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  EXPECT_EQ(notice(), "Chip mit 7-Byte-UID 04 11 22 33 44 55 66 wird nicht unterstützt");
  EXPECT_TRUE(noticeStandsOut());
}

// --- Options of config.ini's [OPTIONEN] section --------------------------------------------------

// With "DoppelteNichtEintragen" a chip the list holds is not offered; a new one is, as always.
// Without it (the default) the duplicate is offered as before, only the notice warns.
TEST_F(NoticeTest, DuplicatesAreNotOfferedWhenTheOptionIsOn) {
  start("[OPTIONEN]\nDoppelteNichtEintragen=1\n[EXCEL]\nSpalte=1\n");
  chooseWorkbook(listtest::writeXls(work_));
  readChip(kUid);
  EXPECT_EQ(form_->Button2.caption(), "Schon in der Liste: Zeilen 1, 2, 3");
  EXPECT_FALSE(form_->Button2.enabled());
  EXPECT_EQ(backend_.clipboardWrites().back(), "3283263748");
  readChip({0x01, 0x00, 0x00, 0x00});
  EXPECT_EQ(notice(), "Chip 1 ist neu in der Liste");
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
}

TEST_F(NoticeTest, DuplicatesAreOfferedByDefault) {
  start("[EXCEL]\nSpalte=1\n[OPTIONEN]\nDoppelteNichtEintragen=0\n");
  chooseWorkbook(listtest::writeXls(work_));
  readChip(kUid);
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
}

// With "NaechsteFreieZeile" the row is the one after the chip column's last filled cell when the
// workbook is chosen, and is found again inside the entry: an entry made by another program
// between two reads moves this one down a row. The row stepped by hand is not used then.
TEST_F(NoticeTest, NextFreeRowIsFoundWhenChosenAndAgainInsideTheEntry) {
  start("[OPTIONEN]\nNaechsteFreieZeile=1\n[EXCEL]\nSpalte=1\n");
  const std::string path = listtest::writeXls(work_);
  chooseWorkbook(path);
  EXPECT_EQ(form_->UpDown1.position(), 8);  // column B is filled down to row 7
  readChip({0x01, 0x00, 0x00, 0x00});
  EXPECT_EQ(form_->Button2.caption(), "Nr: 8  EINTRAGEN");
  form_->Button2.userClick();
  ASSERT_EQ(backend_.boxes().size(), 0u);
  EXPECT_EQ(form_->UpDown1.position(), 9);

  // Another program enters into row 9 meanwhile.
  const testsupport::ProgramResult other =
      testsupport::runProgram({CHIPREG_XLS_TOOL, "enter", "--next-row", path, "2", "2", "other desk"}, true);
  ASSERT_EQ(other.status, 0) << other.output;
  EXPECT_EQ(other.output, "9\n");
  readChip({0x03, 0x00, 0x00, 0x00});
  form_->Button2.userClick();
  ASSERT_EQ(backend_.boxes().size(), 0u);
  EXPECT_EQ(form_->UpDown1.position(), 11);

  workbook::ListLookup lookup;
  const auto index = lookup.index(path, 2);
  EXPECT_EQ(index->rowsOf(1), std::vector<int>{8});
  EXPECT_EQ(index->rowsOf(2), std::vector<int>{9});
  EXPECT_EQ(index->rowsOf(3), std::vector<int>{10});
}

// With "AutomatischEintragen", twenty chips coming and going and one resting on the reader for a
// minute are each entered once, without a click, each in its own row.
TEST_F(NoticeTest, HandsFreeEntersEachChipOncePerPresence) {
  start("[OPTIONEN]\nAutomatischEintragen=1\n[EXCEL]\nSpalte=4\n");
  const std::string path = listtest::writeXls(work_);
  chooseWorkbook(path);
  for (std::uint8_t i = 1; i <= 20; ++i) readChip({i, 0x00, 0x00, 0x00});
  auto& s = sim::Simulator::instance();
  s.setCards({{{21, 0x00, 0x00, 0x00}, false}});
  backend_.runFor(60000);
  s.removeCards();
  backend_.runFor(2000);
  EXPECT_EQ(backend_.boxes().size(), 0u);

  workbook::ListLookup lookup;
  const auto index = lookup.index(path, 5);
  for (std::uint64_t chip = 1; chip <= 21; ++chip)
    EXPECT_EQ(index->rowsOf(chip), std::vector<int>{static_cast<int>(chip)}) << chip;
  EXPECT_EQ(index->nextFreeRow(), 22);
  EXPECT_EQ(form_->UpDown1.position(), 22);
}

// A chip already in the list is not entered by itself, and without the option nothing is.
TEST_F(NoticeTest, HandsFreeLeavesDuplicates) {
  start("[OPTIONEN]\nAutomatischEintragen=1\n[EXCEL]\nSpalte=1\n");
  const std::string path = listtest::writeXls(work_);
  chooseWorkbook(path);
  readChip(kUid);
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_EQ(workbook::ListLookup().index(path, 2)->rowsOf(3283263748u), (std::vector<int>{1, 2, 3}));
}

TEST_F(NoticeTest, HandsFreeIsOffByDefault) {
  start("[EXCEL]\nSpalte=4\n");
  const std::string path = listtest::writeXls(work_);
  chooseWorkbook(path);
  readChip({0x05, 0x00, 0x00, 0x00});
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(workbook::ListLookup().index(path, 5)->rowsOf(5).empty());
}

// An automatic entry that fails shows the click's error box once for a resting chip, and polling
// goes on.
TEST_F(NoticeTest, HandsFreeFailureShowsOneBoxAndPollingGoesOn) {
  start("[OPTIONEN]\nAutomatischEintragen=1\nNaechsteFreieZeile=1\n[EXCEL]\nSpalte=1\n");
  const fs::path path = work_ / "broken.xls";
  std::ofstream(path) << "no workbook";
  chooseWorkbook(listtest::utf8(path));
  // The list cannot be read, so the chip is not known to be new: an entry by a click only.
  readChip(kUid);
  EXPECT_EQ(backend_.boxes().size(), 0u);

  // A list that reads but cannot take the entry: its chip column is filled down to the last row,
  // so the next free row lies past the sheet.
  xlstest::Book book;
  xlstest::Sheet sheet;
  sheet.cells = {xlstest::number(65535, 1, 15, 1.0)};
  book.sheets.push_back(sheet);
  workbook::Bytes file = workbook::readWholeFile(std::string(CHIPREG_XLS_DATA) + "/xlwt_small.xls");
  auto cf = workbook::CompoundFile::parse(file);
  cf.setStreamData(*cf.findRootStream("Workbook"), xlstest::build(book));
  const std::string full = listtest::utf8(work_ / "full.xls");
  workbook::saveFileAtomically(full, cf.serialize());
  chooseWorkbook(full);
  auto& s = sim::Simulator::instance();
  s.setCards({{{0x07, 0x00, 0x00, 0x00}, false}});
  const auto published = backend_.clipboardWrites().size();
  backend_.runFor(10000);
  s.removeCards();
  ASSERT_EQ(backend_.boxes().size(), 1u);
  EXPECT_EQ(backend_.boxes()[0].text, "Invalid Row (65536)");
  EXPECT_GT(backend_.clipboardWrites().size(), published + 5) << "polling stopped";
}

}  // namespace
