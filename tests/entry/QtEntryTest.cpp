// End to end in the real Qt window (off screen) in real time: the simulated reader delivers a
// chip, the workbook is chosen through the file dialog, a click on the entry button writes it,
// and xlrd finds number and UID in the saved workbook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "sim/Simulator.h"
#include "tests/entry/SheetReader.h"
#include "tests/qt/Pump.h"
#include "tests/support/SimulatorDriver.h"
#include "ui/Application.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"

namespace {

namespace fs = std::filesystem;

TEST(QtEntry, ChipReadChosenWorkbookAndOneClickFillTheRow) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const fs::path root = ui::qt::toUtf8(folder.path());
  fs::create_directories(root / "Documents");
  ::setenv("XDG_DOCUMENTS_DIR", (root / "Documents").c_str(), 1);
  const std::string path = (root / "Chip Liste.xls").string();
  fs::copy_file(fs::path(CHIPREG_XLS_DATA) / "xlwt_small.xls", path);

  auto& s = sim::Simulator::instance();
  s.setClock(nullptr, nullptr);
  s.reset();
  s.setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  ASSERT_TRUE(device::setDriver(testsupport::simulatorDriverTable()));

  {
    ui::qt::QtBackend backend;
    ui::Application app(backend, "/opt/chipreg/chipreg");
    TForm1 form(app);
    app.createForm(form);
    backend.showForm(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(backend.windowOf(form)));

    ASSERT_TRUE(pumpUntil(backend, [&] { return form.ChipNumberText == "3283263748"; }, 10000));
    s.removeCards();  // no further read may replace or re-offer the number
    EXPECT_EQ(form.Button2.caption(), "Keine Excel Datei ausgewählt");

    // The file dialog is answered like a user would: pick the file, press Open. The dialog does
    // not put a selected name into its name field while that field has the focus, and the focus
    // arrives at some point after the dialog shows; so the focus is taken away first.
    QTimer answer;
    QElapsedTimer answering;
    answering.start();
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (answering.elapsed() > 10000) {  // a failing test ends instead of hanging in the dialog
        static_cast<QDialog*>(dialog)->reject();
        return;
      }
      if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
      dialog->selectFile(QString::fromStdString(path));
      if (dialog->selectedFiles() == QStringList{QString::fromStdString(path)})
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(20);
    QTest::mouseClick(backend.widgetOf(form.Button1), Qt::LeftButton);
    answer.stop();
    ASSERT_EQ(form.WorkbookPath, path);
    EXPECT_EQ(form.StaticText1.caption(), " " + path);
    auto* entryButton = qobject_cast<QPushButton*>(backend.widgetOf(form.Button2));
    ASSERT_NE(entryButton, nullptr);
    EXPECT_EQ(entryButton->text().toStdString(), "Nr: 1  EINTRAGEN");
    EXPECT_TRUE(entryButton->isEnabled());

    QTest::mouseClick(entryButton, Qt::LeftButton);
    EXPECT_EQ(form.ChipNumberText, "");
    EXPECT_EQ(form.UpDown1.position(), 2);
    EXPECT_EQ(entryButton->text().toStdString(), "KEINE CHIP-NUMMER");
    EXPECT_FALSE(entryButton->isEnabled());
    form.Timer1.setEnabled(false);
  }
  device::clearDriver();

  const auto cells = entrytest::readWorkbook(path).cells;
  ASSERT_TRUE(cells.count({0, 0, 0}) && cells.count({0, 0, 1}));
  EXPECT_EQ(cells.at({0, 0, 0}).value, "number 3283263748.0");
  EXPECT_EQ(cells.at({0, 0, 1}).value, "text \"04 A1 B2 C3\"");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApp(argc, argv);
  return RUN_ALL_TESTS();
}
