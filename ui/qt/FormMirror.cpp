#include "ui/qt/FormMirror.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextCursor>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/qt/Look.h"
#include "ui/qt/Widgets.h"

namespace ui::qt {

namespace {

// A group box whose empty caption makes it a rule: the whole box is filled with its colour.
class RuleBox : public QGroupBox {
 public:
  explicit RuleBox(QWidget* parent) : QGroupBox(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!title().isEmpty()) {
      QGroupBox::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
  }
};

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

// The caret goes to the start of the last line, as a line added to a memo leaves it, so the view
// follows the end of the log and shows the lines from their start. (Left alone, the caret would
// stay at the end of the first line and pull the view sideways when the page is first shown.)
void showLastLineStart(QPlainTextEdit& memo) {
  QTextCursor caret = memo.textCursor();
  caret.movePosition(QTextCursor::End);
  caret.movePosition(QTextCursor::StartOfBlock);
  memo.setTextCursor(caret);
}

QString joinLines(const std::vector<std::string>& lines) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) out << toQString(line);
  return out.join(QLatin1Char('\n'));
}

}  // namespace

FormMirror::FormMirror(Form& form) : form_(form), window_(std::make_unique<FormWindow>(form)) {
  window_->setObjectName(toQString(form.name()));
  widgets_[&form] = window_.get();
  // Parents come before their children in allControls(), so every parent widget exists already;
  // later siblings are stacked above earlier ones, as the form paints them.
  for (Control* control : form.allControls()) widgets_[control] = create(*control);
  applyAll(form);
  for (Control* control : form.allControls()) applyAll(*control);

  auto observer = [this](Component& component, Property what) { changed(component, what); };
  form.setObserver(observer);
  for (Control* control : form.allControls()) control->setObserver(observer);
}

FormMirror::~FormMirror() {
  if (formGone_) return;
  form_.setObserver(nullptr);
  for (Control* control : form_.allControls()) control->setObserver(nullptr);
}

QWidget* FormMirror::window() const { return window_.get(); }

QWidget* FormMirror::widgetOf(const Control& control) const {
  auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

void FormMirror::show() {
  window_->setSyncing(true);
  window_->move(form_.left(), form_.top());
  if (form_.windowState() == WindowState::Minimized) {
    window_->showMinimized();
  } else {
    window_->show();
  }
  window_->setSyncing(false);
  shown_ = true;
}

// --- Creation ----------------------------------------------------------------------------------

QWidget* FormMirror::create(Control& control) {
  QWidget* parent = widgetOf(*control.parent());
  QWidget* widget = nullptr;
  switch (control.kind()) {
    case Kind::PageControl: widget = new QTabWidget(parent); break;
    case Kind::TabSheet: {
      auto& sheet = static_cast<TabSheet&>(control);
      auto* tabs = static_cast<QTabWidget*>(parent);
      widget = new QWidget();
      const QSignalBlocker quiet(tabs);
      tabs->insertTab(sheet.pageIndex(), widget, toQString(sheet.caption()));
      break;
    }
    case Kind::Label: widget = new ClickLabel(parent); break;
    case Kind::Panel: widget = new BevelPanel(parent); break;
    case Kind::Button: widget = new QPushButton(parent); break;
    case Kind::StaticText: widget = new QLabel(parent); break;
    case Kind::ComboBox: widget = new QComboBox(parent); break;
    case Kind::Edit: widget = new QLineEdit(parent); break;
    case Kind::UpDown: widget = new ArrowPair(parent); break;
    case Kind::CheckBox: widget = new QCheckBox(parent); break;
    case Kind::Memo: {
      auto* memo = new QPlainTextEdit(parent);
      memo->setLineWrapMode(QPlainTextEdit::NoWrap);
      memo->setPlainText(joinLines(static_cast<Memo&>(control).lines()));
      showLastLineStart(*memo);
      widget = memo;
      break;
    }
    case Kind::GroupBox: widget = new RuleBox(parent); break;
    case Kind::Form:
    case Kind::Timer:
    case Kind::OpenDialog: widget = new QWidget(parent); break;  // not a child control
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) label->setTextFormat(Qt::PlainText);
  widget->setObjectName(toQString(control.name()));
  wireUserActions(control, widget);
  return widget;
}

void FormMirror::wireUserActions(Control& control, QWidget* widget) {
  const QPointer<QWidget> guard(widget);
  switch (control.kind()) {
    case Kind::PageControl: {
      auto& pages = static_cast<PageControl&>(control);
      QObject::connect(static_cast<QTabWidget*>(widget), &QTabWidget::currentChanged, widget,
                       [this, &pages, guard](int index) {
                         pages.userSelectPage(index);
                         resync(pages, guard, Property::ActivePage);
                       });
      break;
    }
    case Kind::Label: {
      auto& label = static_cast<Label&>(control);
      static_cast<ClickLabel*>(widget)->onClicked = [&label] { label.userClick(); };
      break;
    }
    case Kind::Button: {
      auto& button = static_cast<Button&>(control);
      QObject::connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, widget,
                       [&button] { button.userClick(); });
      break;
    }
    case Kind::ComboBox: {
      auto& combo = static_cast<ComboBox&>(control);
      QObject::connect(static_cast<QComboBox*>(widget), &QComboBox::activated, widget,
                       [this, &combo, guard](int index) {
                         combo.userSelect(index);
                         resync(combo, guard, Property::ItemIndex);
                       });
      break;
    }
    case Kind::CheckBox: {
      auto& box = static_cast<CheckBox&>(control);
      QObject::connect(static_cast<QCheckBox*>(widget), &QCheckBox::clicked, widget,
                       [this, &box, guard] {
                         box.userToggle();
                         resync(box, guard, Property::Checked);
                       });
      break;
    }
    case Kind::UpDown: {
      auto& upDown = static_cast<UpDown&>(control);
      static_cast<ArrowPair*>(widget)->onStep = [&upDown](int direction) {
        upDown.userStep(direction);
      };
      break;
    }
    default: break;
  }
}

void FormMirror::resync(Control& control, QPointer<QWidget> widget, Property what) {
  // A destroyed window took the widget with it; a destroyed control left the map.
  if (!widget || !widgets_.contains(&control)) return;
  apply(control, what);
}

// --- State to widgets --------------------------------------------------------------------------

void FormMirror::changed(Component& component, Property what) {
  if (what == Property::Destroyed) {
    // Only the address is valid now. The window itself goes with the mirror.
    auto* control = static_cast<Control*>(&component);
    if (&component == static_cast<Component*>(&form_)) {
      formGone_ = true;
      return;
    }
    auto it = widgets_.find(control);
    if (it == widgets_.end()) return;
    delete it->second;  // its children went before it: they are destroyed first
    widgets_.erase(it);
    return;
  }
  apply(static_cast<Control&>(component), what);
}

void FormMirror::applyAll(Control& control) {
  for (Property what : {Property::Style, Property::Font, Property::Color, Property::Cursor,
                        Property::Caption, Property::Alignment, Property::Items,
                        Property::ItemIndex, Property::Checked, Property::Position,
                        Property::ActivePage, Property::Bounds, Property::Enabled,
                        Property::Visible}) {
    apply(control, what);
  }
}

void FormMirror::apply(Control& control, Property what) {
  QWidget* widget = widgetOf(control);
  if (!widget) return;
  switch (what) {
    case Property::Caption: applyCaption(control, widget); break;
    case Property::Enabled: widget->setEnabled(control.enabled()); break;
    case Property::Visible:
      if (control.kind() == Kind::TabSheet) {
        auto& sheet = static_cast<TabSheet&>(control);
        auto* tabs = static_cast<QTabWidget*>(widgetOf(*sheet.pageControl()));
        const QSignalBlocker quiet(tabs);
        tabs->setTabVisible(tabs->indexOf(widget), sheet.visible());
      } else if (control.kind() != Kind::Form) {
        widget->setVisible(control.visible());
      }
      break;
    case Property::Bounds: applyBounds(control, widget); break;
    case Property::Font:
      widget->setFont(toQFont(control.font()));
      applyPalette(control, widget);
      if (control.kind() == Kind::Label) applyBounds(control, widget);  // auto-size follows text
      break;
    case Property::Color: applyPalette(control, widget); break;
    case Property::Cursor: applyCursor(control, widget); break;
    case Property::Alignment: applyAlignment(control, widget); break;
    case Property::Items:
    case Property::ItemIndex:
    case Property::Checked:
    case Property::Position:
    case Property::ActivePage: applySelection(control, widget); break;
    case Property::LineAppended: {
      const auto& lines = static_cast<Memo&>(control).lines();
      if (lines.empty()) break;
      auto* memo = static_cast<QPlainTextEdit*>(widget);
      memo->appendPlainText(toQString(lines.back()));
      showLastLineStart(*memo);
      break;
    }
    case Property::Style: applyStyle(control, widget); break;
    case Property::Closed:
      if (control.kind() == Kind::Form) window_->hide();
      break;
    case Property::Interval:
    case Property::Destroyed: break;
  }
}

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
    case Kind::Edit: static_cast<QLineEdit*>(widget)->setText(text); break;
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
    case Kind::Edit: static_cast<QLineEdit*>(widget)->setReadOnly(static_cast<Edit&>(control).readOnly()); break;
    case Kind::Memo: {
      auto& memo = static_cast<Memo&>(control);
      auto* edit = static_cast<QPlainTextEdit*>(widget);
      const ScrollBars bars = memo.scrollBars();
      edit->setHorizontalScrollBarPolicy(policy(bars == ScrollBars::Horizontal || bars == ScrollBars::Both));
      edit->setVerticalScrollBarPolicy(policy(bars == ScrollBars::Vertical || bars == ScrollBars::Both));
      edit->setReadOnly(memo.readOnly());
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
