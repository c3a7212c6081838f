// The mirror's life: building the widgets, routing user actions to the controls, and taking the
// controls' announcements (what each one changes in its widget is in FormMirrorState.cpp).
#include "ui/qt/FormMirror.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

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

QString joinLines(const std::vector<std::string>& lines) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) out << toQString(line);
  return out.join(QLatin1Char('\n'));
}

// The Up and Down keys in an up-down's buddy edit step the up-down, as a native up-down with
// arrow keys does (whatever its orientation). Other keys reach the edit as before.
class BuddyArrowKeys : public QObject {
 public:
  BuddyArrowKeys(QObject* parent, std::function<void(int)> step) : QObject(parent), step_(std::move(step)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    step_(key == Qt::Key_Up ? 1 : -1);
    return true;
  }

 private:
  std::function<void(int)> step_;
};

}  // namespace

FormMirror::FormMirror(Form& form) : form_(form), window_(std::make_unique<FormWindow>(form)) {
  window_->setObjectName(toQString(form.name()));
  widgets_[&form] = window_.get();
  // Parents come before their children in allControls(), so every parent widget exists already;
  // later siblings are stacked above earlier ones, as the form paints them.
  for (Control* control : form.allControls()) widgets_[control] = create(*control);
  for (Control* control : form.allControls()) {
    if (control->kind() != Kind::UpDown) continue;
    auto& upDown = static_cast<UpDown&>(*control);
    QWidget* edit = upDown.buddy() ? widgetOf(*upDown.buddy()) : nullptr;
    if (!edit) continue;
    const QPointer<QWidget> arrows(widgetOf(upDown));
    edit->installEventFilter(new BuddyArrowKeys(edit, [this, &upDown, arrows](int direction) {
      // The up-down may be gone by now (its widget with it, or its entry from the map).
      if (arrows && widgets_.contains(&upDown)) upDown.userStep(direction);
    }));
  }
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
    case Kind::Edit: {
      auto& edit = static_cast<Edit&>(control);
      auto* line = static_cast<QLineEdit*>(widget);
      // textEdited comes from the user only, never from setText.
      QObject::connect(line, &QLineEdit::textEdited, widget, [this, &edit, guard](const QString& text) {
        edit.userSetText(text.toStdString());
        resync(edit, guard, Property::Caption);
      });
      QObject::connect(line, &QLineEdit::editingFinished, widget, [this, &edit, guard] {
        if (!guard || !widgets_.contains(&edit)) return;
        edit.userFinishEditing();
        resync(edit, guard, Property::Caption);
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
    // Only the address is valid now (the object is part-destroyed, so it is not cast down to a
    // Control): the entry is found by comparing addresses. The window itself goes with the mirror.
    if (&component == static_cast<Component*>(&form_)) {
      formGone_ = true;
      return;
    }
    auto it = std::find_if(widgets_.begin(), widgets_.end(), [&](const auto& entry) {
      return static_cast<const Component*>(entry.first) == &component;
    });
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

}  // namespace ui::qt
