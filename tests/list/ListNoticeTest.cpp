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
  form_->ShowUidWithoutNumber({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  EXPECT_EQ(notice(), "Chip mit 7-Byte-UID 04 11 22 33 44 55 66 wird nicht unterstützt");
  EXPECT_TRUE(noticeStandsOut());
}

}  // namespace
