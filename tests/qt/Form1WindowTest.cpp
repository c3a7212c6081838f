// The main window's form description rendered by the Qt backend: every control becomes the right
// widget at its place with its texts, font and colours; code changes show; user actions on the
// widgets reach the controls and fire their handlers; the window keeps its fixed size, reports
// its position and closes only when its close handler completes; and it renders its colours.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/Unit1.h"
#include "tests/qt/Pump.h"
#include "ui/qt/Look.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/Widgets.h"

namespace {

using ui::Kind;

class Form1Window : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.attachForm(form);
    backend.showForm(form);
    window = backend.windowOf(form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  void TearDown() override { backend.detachForm(form); }

  template <class W>
  W* widget(const ui::Control& control) {
    return dynamic_cast<W*>(backend.widgetOf(control));
  }

  ui::qt::QtBackend backend;
  ui::Application app{backend, "/opt/chipreg/chipreg"};
  TForm1 form{app};
  QWidget* window = nullptr;
};

// The text a widget shows for its control, whatever kind it is.
QString shownText(const ui::Control& control, QWidget* w) {
  switch (control.kind()) {
    case Kind::Label:
    case Kind::StaticText: return static_cast<QLabel*>(w)->text();
    case Kind::Panel: return static_cast<ui::qt::BevelPanel*>(w)->text();
    case Kind::Button: return static_cast<QPushButton*>(w)->text();
    case Kind::CheckBox: return static_cast<QCheckBox*>(w)->text();
    case Kind::Edit: return static_cast<QLineEdit*>(w)->text();
    case Kind::GroupBox: return static_cast<QGroupBox*>(w)->title();
    case Kind::TabSheet: {
      auto* tabs = static_cast<QTabWidget*>(w->parentWidget()->parentWidget());
      return tabs->tabText(tabs->indexOf(w));
    }
    default: return ui::qt::toQString(control.caption());
  }
}

bool isKind(Kind kind, QWidget* w) {
  switch (kind) {
    case Kind::PageControl: return qobject_cast<QTabWidget*>(w);
    case Kind::TabSheet: return w->parentWidget() && qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget());
    case Kind::Label:
    case Kind::StaticText: return qobject_cast<QLabel*>(w);
    case Kind::Panel: return dynamic_cast<ui::qt::BevelPanel*>(w);
    case Kind::Button: return qobject_cast<QPushButton*>(w);
    case Kind::ComboBox: return qobject_cast<QComboBox*>(w);
    case Kind::Edit: return qobject_cast<QLineEdit*>(w);
    case Kind::UpDown: return dynamic_cast<ui::qt::ArrowPair*>(w);
    case Kind::CheckBox: return qobject_cast<QCheckBox*>(w);
    case Kind::Memo: return qobject_cast<QPlainTextEdit*>(w);
    case Kind::GroupBox: return qobject_cast<QGroupBox*>(w);
    default: return false;
  }
}

TEST_F(Form1Window, EveryControlIsMirroredWithItsKindPlaceTextFontAndColours) {
  ASSERT_TRUE(ui::qt::ensureDesignFonts());
  for (ui::Control* control : form.allControls()) {
    SCOPED_TRACE(control->name());
    QWidget* w = backend.widgetOf(*control);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName().toStdString(), control->name());
    EXPECT_TRUE(isKind(control->kind(), w));
    EXPECT_EQ(shownText(*control, w), ui::qt::toQString(control->caption()));
    EXPECT_EQ(w->isEnabled(), control->enabled());

    const QRect design(control->left(), control->top(), control->width(), control->height());
    auto* label = dynamic_cast<ui::Label*>(control);
    if (control->kind() == Kind::TabSheet) {
      // The tab widget places its pages.
    } else if (label && label->autoSize()) {
      EXPECT_EQ(w->geometry().top(), design.top());
      EXPECT_EQ(w->geometry().right(), design.right());  // right-aligned: the right edge stays
      EXPECT_NEAR(w->width(), design.width(), design.width() / 10);  // fitted to the same text
    } else {
      EXPECT_EQ(w->geometry(), design);
    }

    const ui::Font& font = control->font();
    const QFontInfo shown(w->font());
    EXPECT_EQ(shown.pixelSize(), font.height);
    EXPECT_EQ(shown.bold(), font.bold);
    EXPECT_EQ(shown.italic(), font.italic);
    EXPECT_EQ(shown.underline(), font.underline);
    if (font.family == "Consolas") {
      // Whatever face stands in for it: every letter takes the same room.
      const QFontMetrics metrics(w->font());
      EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("WWWW"));
    } else {
      EXPECT_EQ(shown.family().toStdString(), font.family);
    }
    if (!font.color.isSystem()) {
      EXPECT_EQ(w->palette().color(QPalette::WindowText), ui::qt::toQColor(font.color));
    }
    if (control->kind() == Kind::GroupBox) {
      EXPECT_EQ(w->palette().color(QPalette::Window), QColor(160, 160, 164));
    }
    if (label) {
      EXPECT_EQ(w->autoFillBackground(), !label->transparent());
    }
    const bool hand = control->cursor() == ui::Cursor::HandPoint;
    EXPECT_EQ(w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor, hand);
  }
}

TEST_F(Form1Window, KindSpecificStateIsMirrored) {
  auto* columns = widget<QComboBox>(form.ComboBox1);
  ASSERT_EQ(columns->count(), 15);
  EXPECT_EQ(columns->itemText(0), "Spalte A");
  EXPECT_EQ(columns->itemText(14), "Spalte O");
  EXPECT_EQ(columns->currentIndex(), 0);
  EXPECT_EQ(widget<QComboBox>(form.ComboBox2)->currentText(), "1 Sekunde");
  EXPECT_TRUE(widget<QCheckBox>(form.CheckBox1)->isChecked());

  auto* edit = widget<QLineEdit>(form.Edit1);
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_NE(edit->validator(), nullptr) << "digits only";
  EXPECT_EQ(edit->text(), "1");
  EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

  auto* memo = widget<QPlainTextEdit>(form.Memo1);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(memo->isReadOnly());

  auto* tabs = widget<QTabWidget>(form.PageControl1);
  EXPECT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->widget(2), backend.widgetOf(form.TabSheet3));
  EXPECT_EQ(tabs->tabBar()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(backend.widgetOf(form.TabSheet1)->cursor().shape(), Qt::ArrowCursor);

  // The double title: lime first, green 2 px right and down, painted above it.
  QWidget* lime = backend.widgetOf(form.Label6);
  QWidget* green = backend.widgetOf(form.Label7);
  EXPECT_EQ(green->pos() - lime->pos(), QPoint(2, 2));
  const QObjectList& siblings = lime->parentWidget()->children();
  EXPECT_LT(siblings.indexOf(lime), siblings.indexOf(green));  // later = above

  EXPECT_EQ(dynamic_cast<ui::qt::ArrowPair*>(backend.widgetOf(form.UpDown1))->increaseButton()->arrowType(),
            Qt::RightArrow);
}

TEST_F(Form1Window, WindowHasTheFixedClientSizeAndNoMaximizeBox) {
  EXPECT_EQ(window->windowTitle().toStdString(), kCaptionAbsent);
  EXPECT_EQ(window->size(), QSize(624, 311));
  EXPECT_EQ(window->minimumSize(), QSize(624, 311));
  EXPECT_EQ(window->maximumSize(), QSize(624, 311));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

  window->resize(800, 600);  // as a window manager's resize request
  EXPECT_EQ(window->size(), QSize(624, 311));
}

TEST_F(Form1Window, ChangesByCodeShowAndFireNothing) {
  int fired = 0;
  form.Button1.onClick = form.Button2.onClick = form.ComboBox2.onChange = form.UpDown1.onChange =
      form.CheckBox1.onClick = form.PageControl1.onChange = [&fired] { ++fired; };

  form.setCaption(kCaptionPresent);
  form.Panel1.setCaption("04 A1 B2 C3");
  form.Panel2.setCaption("3283263748");
  form.Button2.setCaption("Nr: 7  EINTRAGEN");
  form.Button2.setEnabled(true);
  form.StaticText1.setCaption("/home/u/<b>Liste</b>.xls");  // shown as written, never as markup
  form.Memo1.appendLine("Open_USB_Device: 0");
  form.Memo1.appendLine("HEX write ...  55 55 00");
  form.ComboBox2.setItemIndex(3);
  form.ComboBox1.setItemIndex(20);  // names no entry: no selection
  form.UpDown1.setPosition(42);
  form.CheckBox1.setChecked(false);
  form.PageControl1.setActivePageIndex(2);
  form.Label4.setCaption("Nächste Zeile (Nummer) und mehr:");

  EXPECT_EQ(window->windowTitle().toStdString(), kCaptionPresent);
  EXPECT_EQ(widget<ui::qt::BevelPanel>(form.Panel1)->text(), "04 A1 B2 C3");
  EXPECT_EQ(widget<ui::qt::BevelPanel>(form.Panel2)->text(), "3283263748");
  auto* button = widget<QPushButton>(form.Button2);
  EXPECT_EQ(button->text(), "Nr: 7  EINTRAGEN");
  EXPECT_TRUE(button->isEnabled());
  auto* path = widget<QLabel>(form.StaticText1);
  EXPECT_EQ(path->text(), "/home/u/<b>Liste</b>.xls");
  EXPECT_EQ(path->textFormat(), Qt::PlainText);
  EXPECT_EQ(widget<QPlainTextEdit>(form.Memo1)->toPlainText(), "Open_USB_Device: 0\nHEX write ...  55 55 00");
  EXPECT_EQ(widget<QComboBox>(form.ComboBox2)->currentIndex(), 3);
  EXPECT_EQ(widget<QComboBox>(form.ComboBox1)->currentIndex(), -1);
  EXPECT_EQ(widget<QLineEdit>(form.Edit1)->text(), "42");
  EXPECT_FALSE(widget<QCheckBox>(form.CheckBox1)->isChecked());
  EXPECT_EQ(widget<QTabWidget>(form.PageControl1)->currentIndex(), 2);
  // An auto-sized, right-aligned label grows to the left.
  QWidget* label4 = backend.widgetOf(form.Label4);
  EXPECT_EQ(label4->geometry().right(), form.Label4.left() + form.Label4.width() - 1);
  EXPECT_GT(label4->width(), form.Label4.width());
  EXPECT_EQ(fired, 0);
}

TEST_F(Form1Window, LogViewDropsItsOldestLinesWithTheControl) {
  auto* memo = widget<QPlainTextEdit>(form.Memo1);
  EXPECT_EQ(memo->maximumBlockCount(), 10000);
  form.Memo1.setMaxLines(3);
  for (const char* line : {"one", "two", "three", "four", "five"}) form.Memo1.appendLine(line);
  EXPECT_EQ(memo->toPlainText(), "three\nfour\nfive");
}

// The last row of a sheet has five digits; the row edit shows them all without scrolling.
TEST_F(Form1Window, RowEditShowsTheLastRowInFull) {
  form.UpDown1.setPosition(65536);
  auto* line = widget<QLineEdit>(form.Edit1);
  ASSERT_EQ(line->text(), "65536");
  // The line edit scrolls its text only when it is wider than the room inside the frame; the
  // scroll is worked out when it paints, so it paints before each look at the caret.
  const auto caretAt = [line](int position) {
    line->setCursorPosition(position);
    line->grab();
    return line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  };
  const QRect first = caretAt(0);
  const QRect last = caretAt(5);
  EXPECT_GE(last.left() - first.left() + 1, QFontMetrics(line->font()).horizontalAdvance("65536"));
  EXPECT_GE(first.center().x(), 0);
  EXPECT_LE(last.center().x(), line->width());
}

TEST_F(Form1Window, UserActionsOnWidgetsReachTheControlsAndFireTheirHandlers) {
  int button1 = 0, button2 = 0, interval = 0, upDown = 0, check = 0, link = 0, page = 0;
  form.Button1.onClick = [&] { ++button1; };
  form.Button2.onClick = [&] { ++button2; };
  form.ComboBox2.onChange = [&] { ++interval; };
  form.UpDown1.onChange = [&] { ++upDown; };
  form.CheckBox1.onClick = [&] { ++check; };
  form.Label39.onClick = [&] { ++link; };
  form.PageControl1.onChange = [&] { ++page; };

  QTest::mouseClick(backend.widgetOf(form.Button1), Qt::LeftButton);
  QTest::mouseClick(backend.widgetOf(form.Button2), Qt::LeftButton);  // disabled: nothing
  EXPECT_EQ(button1, 1);
  EXPECT_EQ(button2, 0);
  form.Button2.setEnabled(true);
  QTest::mouseClick(backend.widgetOf(form.Button2), Qt::LeftButton);
  EXPECT_EQ(button2, 1);

  QTest::keyClick(backend.widgetOf(form.ComboBox2), Qt::Key_Down);
  EXPECT_EQ(form.ComboBox2.itemIndex(), 1);
  EXPECT_EQ(interval, 1);

  auto* arrows = dynamic_cast<ui::qt::ArrowPair*>(backend.widgetOf(form.UpDown1));
  QTest::mouseClick(arrows->increaseButton(), Qt::LeftButton);
  EXPECT_EQ(form.UpDown1.position(), 2);
  EXPECT_EQ(widget<QLineEdit>(form.Edit1)->text(), "2");
  QTest::mouseClick(arrows->decreaseButton(), Qt::LeftButton);
  QTest::mouseClick(arrows->decreaseButton(), Qt::LeftButton);  // at the minimum: no change
  EXPECT_EQ(form.UpDown1.position(), 1);
  EXPECT_EQ(upDown, 2);
  // The Up and Down keys in the row edit step it too; other keys change nothing.
  QWidget* rowEdit = backend.widgetOf(form.Edit1);
  QTest::keyClick(rowEdit, Qt::Key_Up);
  QTest::keyClick(rowEdit, Qt::Key_Up);
  QTest::keyClick(rowEdit, Qt::Key_Down);
  EXPECT_EQ(form.UpDown1.position(), 2);
  EXPECT_EQ(widget<QLineEdit>(form.Edit1)->text(), "2");
  EXPECT_EQ(upDown, 5);
  QTest::keyClick(rowEdit, Qt::Key_Down);
  QTest::keyClick(rowEdit, Qt::Key_Down);  // at the minimum: no change
  EXPECT_EQ(form.UpDown1.position(), 1);
  EXPECT_EQ(upDown, 6);
  // A typed row is taken while it lies in the range; letters do not reach the edit; a number
  // beyond the range is not taken, and Enter puts the row that is set back in the edit.
  auto* rowLine = widget<QLineEdit>(form.Edit1);
  rowLine->selectAll();
  QTest::keyClicks(rowEdit, "4x07");
  EXPECT_EQ(rowLine->text(), "407");
  EXPECT_EQ(form.UpDown1.position(), 407);
  EXPECT_EQ(form.Edit1.text(), "407");
  QTest::keyClicks(rowEdit, "00");
  EXPECT_EQ(rowLine->text(), "40700");
  EXPECT_EQ(form.UpDown1.position(), 40700);
  QTest::keyClick(rowEdit, Qt::Key_0);  // 407000: beyond the last row
  EXPECT_EQ(form.UpDown1.position(), 40700);
  QTest::keyClick(rowEdit, Qt::Key_Return);
  EXPECT_EQ(rowLine->text(), "40700");
  QTest::keyClick(rowEdit, Qt::Key_Up);
  EXPECT_EQ(form.UpDown1.position(), 40701);
  EXPECT_EQ(rowLine->text(), "40701");

  QTest::mouseClick(backend.widgetOf(form.CheckBox1), Qt::LeftButton);
  EXPECT_FALSE(form.CheckBox1.checked());
  EXPECT_EQ(check, 1);

  auto* tabs = widget<QTabWidget>(form.PageControl1);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
  EXPECT_EQ(form.PageControl1.activePageIndex(), 2);
  EXPECT_EQ(page, 1);

  QTest::mouseClick(backend.widgetOf(form.Label39), Qt::LeftButton);
  EXPECT_EQ(link, 1);
}

TEST_F(Form1Window, LogViewFollowsTheLastLineFromItsStart) {
  // Lines arrive while the page is hidden; when it is shown, the view is at the last line and
  // at the start of the lines, whatever their length.
  form.Memo1.appendLine("Treiber: libftd2xx.so (/a/rather/long/folder/name/that/does/not/fit/in/the/log/view/libftd2xx.so)");
  for (int i = 0; i < 40; ++i) form.Memo1.appendLine("HEX read  ...  00 00 FF 00 FF 00 00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 " + std::to_string(i));
  form.PageControl1.setActivePageIndex(1);
  auto* memo = widget<QPlainTextEdit>(form.Memo1);
  pumpUntil(backend, [&] { return memo->isVisible(); });
  backend.processMessages();
  QScrollBar* across = memo->horizontalScrollBar();
  QScrollBar* down = memo->verticalScrollBar();
  EXPECT_GT(across->maximum(), 0);
  EXPECT_EQ(across->value(), across->minimum());
  EXPECT_EQ(down->value(), down->maximum());
}

TEST_F(Form1Window, ARefusedChoiceLeavesTheWidgetShowingTheControl) {
  // A disabled page control ignores the user's tab choice; the tabs must go back to its page.
  form.PageControl1.setEnabled(false);
  auto* tabs = widget<QTabWidget>(form.PageControl1);
  tabs->setCurrentIndex(1);  // what a click does, reaching the tab widget regardless
  EXPECT_EQ(form.PageControl1.activePageIndex(), 0);
  EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(Form1Window, MovesReportTheRestoredPositionAndMinimizingKeepsIt) {
  window->move(200, 150);
  ASSERT_TRUE(pumpUntil(backend, [&] { return form.left() == 200 && form.top() == 150; }));

  window->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(pumpUntil(backend, [&] { return form.windowState() == ui::WindowState::Minimized; }));
  EXPECT_EQ(form.left(), 200);
  EXPECT_EQ(form.top(), 150);

  form.setWindowState(ui::WindowState::Normal);  // restored by code
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(Form1Window, CloseOnlyWhenTheCloseHandlerCompletes) {
  int attempts = 0;
  form.onClose = [&] {
    if (++attempts == 1) throw std::runtime_error("In /x/config.ini kann nicht geschrieben werden");
  };
  QString boxText;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxText = box->text();
      box->accept();
    }
  });
  dismiss.start(20);

  EXPECT_FALSE(window->close());
  EXPECT_EQ(boxText, "In /x/config.ini kann nicht geschrieben werden.");
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(form.closed());

  EXPECT_TRUE(window->close());
  EXPECT_TRUE(form.closed());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(attempts, 2);
}

// Pixels of exactly `color` inside `area` of `image`.
int countColor(const QImage& image, const QRect& area, const QColor& color) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y).rgb() == color.rgb()) ++n;
    }
  }
  return n;
}

TEST_F(Form1Window, RendersThePanelsAndTheTitleInTheirColours) {
  const QColor red(255, 0, 0), green(0, 128, 0), lime(0, 255, 0);
  form.Panel1.setCaption("88 88 88 88");
  form.Panel2.setCaption("2290649224");
  const qreal scale = window->devicePixelRatioF();

  auto areaOf = [&](const ui::Control& control) {
    QWidget* w = backend.widgetOf(control);
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    return QRect(r.topLeft() * scale, r.size() * scale);
  };

  const QImage daten = window->grab().toImage();
  ASSERT_FALSE(daten.isNull());
  EXPECT_EQ(daten.size(), window->size() * scale);
  EXPECT_GT(countColor(daten, areaOf(form.Panel1), red), 30);
  EXPECT_EQ(countColor(daten, areaOf(form.Panel1), green), 0);
  EXPECT_GT(countColor(daten, areaOf(form.Panel2), green), 30);
  EXPECT_EQ(countColor(daten, areaOf(form.Panel2), red), 0);

  form.PageControl1.setActivePageIndex(2);
  const QImage info = window->grab().toImage();
  const QRect title = areaOf(form.Label6).united(areaOf(form.Label7));
  EXPECT_GT(countColor(info, title, green), 100);  // the upper label covers most of the lower
  EXPECT_GT(countColor(info, title, lime), 10);    // whose edge shows at the upper left
}

}  // namespace
