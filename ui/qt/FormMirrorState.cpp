// How each control's state shows in its widget: the apply… members of FormMirror.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/qt/FormMirror.h"
#include "ui/qt/Look.h"
#include "ui/qt/Widgets.h"

namespace ui::qt {

namespace {

Qt::Alignment horizontal(Alignment alignment) {
  switch (alignment) {
    case Alignment::Left: return Qt::AlignLeft;
    case Alignment::Right: return Qt::AlignRight;
    case Alignment::Center: return Qt::AlignHCenter;
  }
  return Qt::AlignLeft;
}

Qt::Alignment vertical(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::Top: return Qt::AlignTop;
    case VerticalAlignment::Center: return Qt::AlignVCenter;
    case VerticalAlignment::Bottom: return Qt::AlignBottom;
  }
  return Qt::AlignTop;
}

Qt::ScrollBarPolicy policy(bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; }

}  // namespace

void FormMirror::applyBounds(Control& control, QWidget* widget) {
  switch (control.kind()) {
    case Kind::TabSheet: return;  // the tab widget places its pages
    case Kind::Form: {
      window_->setSyncing(true);
      if (form_.fixedSize()) {
        window_->setFixedSize(form_.clientWidth(), form_.clientHeight());
      } else {
        window_->resize(form_.clientWidth(), form_.clientHeight());
      }
      if (window_->pos() != QPoint(form_.left(), form_.top())) window_->move(form_.left(), form_.top());
      window_->setSyncing(false);
      return;
    }
    case Kind::Label: {
      auto& label = static_cast<Label&>(control);
      if (label.autoSize()) {
        // Sized to its text; a right-aligned label keeps its right edge, others their left.
        const int width = QFontMetrics(widget->font()).horizontalAdvance(toQString(label.caption()));
        const int left = label.alignment() == Alignment::Right ? label.left() + label.width() - width
                                                               : label.left();
        widget->setGeometry(left, label.top(), width, label.height());
        return;
      }
      break;
    }
    default: break;
  }
  widget->setGeometry(control.left(), control.top(), control.width(), control.height());
}

void FormMirror::applyCaption(Control& control, QWidget* widget) {
  const QString text = toQString(control.caption());
  switch (control.kind()) {
    case Kind::Form: window_->setWindowTitle(text); break;
    case Kind::TabSheet: {
      auto* tabs = static_cast<QTabWidget*>(widgetOf(*static_cast<TabSheet&>(control).pageControl()));
      tabs->setTabText(tabs->indexOf(widget), text);
      break;
    }
    case Kind::Label:
      static_cast<QLabel*>(widget)->setText(text);
      if (static_cast<Label&>(control).autoSize()) applyBounds(control, widget);
      break;
    case Kind::StaticText: static_cast<QLabel*>(widget)->setText(text); break;
    case Kind::Panel: static_cast<BevelPanel*>(widget)->setText(text); break;
    case Kind::Button: static_cast<QPushButton*>(widget)->setText(text); break;
    case Kind::CheckBox: static_cast<QCheckBox*>(widget)->setText(text); break;
    case Kind::Edit: {
      // Setting the same text again would move the caret of a user who is typing.
      auto* edit = static_cast<QLineEdit*>(widget);
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case Kind::GroupBox: static_cast<QGroupBox*>(widget)->setTitle(text); break;
    default: break;
  }
}

void FormMirror::applyAlignment(Control& control, QWidget* widget) {
  const Qt::Alignment h = horizontal(control.alignment());
  switch (control.kind()) {
    case Kind::Label: {
      auto& label = static_cast<Label&>(control);
      static_cast<QLabel*>(widget)->setAlignment(h | vertical(label.layout()));
      applyPalette(control, widget);  // transparency
      applyBounds(control, widget);   // auto-size
      break;
    }
    case Kind::StaticText: static_cast<QLabel*>(widget)->setAlignment(h | Qt::AlignTop); break;
    case Kind::Panel: static_cast<BevelPanel*>(widget)->setAlignment(h); break;
    case Kind::Edit: static_cast<QLineEdit*>(widget)->setAlignment(h | Qt::AlignVCenter); break;
    default: break;
  }
}

void FormMirror::applyPalette(Control& control, QWidget* widget) {
  QPalette palette = QApplication::palette(widget);
  const Font& font = control.font();
  if (!font.color.isSystem()) {
    // Active and inactive only: a disabled control keeps the system's greyed text.
    const QColor text = toQColor(font.color);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(group, role, text);
      }
    }
  }
  const QColor background = toQColor(control.color());
  bool fill = false;
  switch (control.kind()) {
    case Kind::Form:
    case Kind::TabSheet:  // the page is the labels' background, as on the form
    case Kind::Panel:
    case Kind::GroupBox:
    case Kind::StaticText:
    case Kind::CheckBox:
      palette.setColor(QPalette::Window, background);
      fill = true;
      break;
    case Kind::Label:
      palette.setColor(QPalette::Window, background);
      fill = !static_cast<Label&>(control).transparent();
      break;
    case Kind::Edit:
    case Kind::ComboBox:
    case Kind::Memo:
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, background);
      }
      break;
    case Kind::Button:
      if (!control.color().isSystem()) palette.setColor(QPalette::Button, background);
      break;
    default: break;
  }
  widget->setPalette(palette);
  if (control.kind() != Kind::Panel && control.kind() != Kind::GroupBox) widget->setAutoFillBackground(fill);
}

void FormMirror::applyCursor(Control& control, QWidget* widget) {
  if (control.kind() == Kind::Form) return;
  if (control.kind() == Kind::PageControl) {
    // The tab control's own cursor is for its tabs; its pages have theirs.
    auto* tabs = static_cast<QTabWidget*>(widget);
    if (control.cursor() == Cursor::HandPoint) {
      tabs->setCursor(Qt::PointingHandCursor);
    } else {
      tabs->unsetCursor();
    }
    return;
  }
  if (control.cursor() == Cursor::HandPoint) {
    widget->setCursor(Qt::PointingHandCursor);
  } else if (control.kind() == Kind::TabSheet) {
    widget->setCursor(Qt::ArrowCursor);  // not the tab control's
  } else {
    widget->unsetCursor();
  }
}

void FormMirror::applyStyle(Control& control, QWidget* widget) {
  switch (control.kind()) {
    case Kind::Form: applyFormStyle(); break;
    case Kind::Panel: {
      auto& panel = static_cast<Panel&>(control);
      static_cast<BevelPanel*>(widget)->setBevels(panel.bevelInner(), panel.bevelOuter());
      break;
    }
    case Kind::Edit: {
      auto& edit = static_cast<Edit&>(control);
      auto* line = static_cast<QLineEdit*>(widget);
      line->setReadOnly(edit.readOnly());
      if (edit.numbersOnly() != (line->validator() != nullptr)) {
        static const QRegularExpression kDigits(QStringLiteral("[0-9]*"));
        line->setValidator(edit.numbersOnly() ? new QRegularExpressionValidator(kDigits, line) : nullptr);
      }
      break;
    }
    case Kind::Memo: {
      auto& memo = static_cast<Memo&>(control);
      auto* edit = static_cast<QPlainTextEdit*>(widget);
      const ScrollBars bars = memo.scrollBars();
      edit->setHorizontalScrollBarPolicy(policy(bars == ScrollBars::Horizontal || bars == ScrollBars::Both));
      edit->setVerticalScrollBarPolicy(policy(bars == ScrollBars::Vertical || bars == ScrollBars::Both));
      edit->setReadOnly(memo.readOnly());
      // The view drops its oldest lines as the control does.
      edit->setMaximumBlockCount(static_cast<int>(memo.maxLines()));
      break;
    }
    default: break;
  }
}

void FormMirror::applyFormStyle() {
  Qt::WindowFlags flags = Qt::Window;
  if (form_.fixedSize()) {
    // Single border: title, system menu and close button, a minimize box if wanted, no maximize.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint;
    if (form_.minimizeBox()) flags |= Qt::WindowMinimizeButtonHint;
  }
  window_->setSyncing(true);
  if (window_->windowFlags() != flags) {
    const bool visible = window_->isVisible();
    window_->setWindowFlags(flags);  // hides a shown window
    if (visible) window_->show();
  }
  if (form_.fixedSize()) {
    window_->setFixedSize(form_.clientWidth(), form_.clientHeight());
  } else {
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (shown_) {
    const bool minimized = form_.windowState() == WindowState::Minimized;
    if (minimized && !window_->isMinimized()) window_->showMinimized();
    if (!minimized && window_->isMinimized()) window_->showNormal();
  }
  window_->setSyncing(false);
}

void FormMirror::applySelection(Control& control, QWidget* widget) {
  switch (control.kind()) {
    case Kind::ComboBox: {
      auto& combo = static_cast<ComboBox&>(control);
      auto* box = static_cast<QComboBox*>(widget);
      const QSignalBlocker quiet(box);
      if (box->count() != static_cast<int>(combo.items().size()) ||
          [&] {
            for (int i = 0; i < box->count(); ++i) {
              if (box->itemText(i) != toQString(combo.items()[static_cast<std::size_t>(i)])) return true;
            }
            return false;
          }()) {
        box->clear();
        for (const std::string& item : combo.items()) box->addItem(toQString(item));
      }
      box->setCurrentIndex(combo.itemIndex());
      break;
    }
    case Kind::CheckBox: {
      auto* box = static_cast<QCheckBox*>(widget);
      const QSignalBlocker quiet(box);
      box->setChecked(static_cast<CheckBox&>(control).checked());
      break;
    }
    case Kind::UpDown:
      static_cast<ArrowPair*>(widget)->setOrientation(static_cast<UpDown&>(control).orientation());
      break;
    case Kind::PageControl: {
      auto* tabs = static_cast<QTabWidget*>(widget);
      const QSignalBlocker quiet(tabs);
      tabs->setCurrentIndex(static_cast<PageControl&>(control).activePageIndex());
      break;
    }
    default: break;
  }
}

}  // namespace ui::qt
