#pragma once
// The concrete controls a form is built from. Each one holds its state; see Control.h for how
// state reaches the backend and how user actions come in.
//
// Event contract, one line per on… member. "User" means a user…() call by the backend (or a
// headless script); setters called by code never fire a handler.
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class TabSheet;

// A tab control holding TabSheets (pages) in creation order; the first page is active at start.
class PageControl : public Control {
 public:
  PageControl(Control* parent, std::string name) : Control(Kind::PageControl, parent, std::move(name)) {}

  const std::vector<TabSheet*>& pages() const { return pages_; }
  // Index of the page shown, -1 while there is none.
  int activePageIndex() const { return active_; }
  // Code: shows page `index` (out of range: ignored). Fires nothing.
  void setActivePageIndex(int index);
  // User picked the tab at `index`: state changes, then onChange fires (only if the page changed).
  void userSelectPage(int index);

  Handler onChange;  // fires only when the user switches to another page

 private:
  friend class TabSheet;
  void addPage(TabSheet* page);
  std::vector<TabSheet*> pages_;
  int active_ = -1;
};

// One page of a PageControl; its caption is the tab text. Its children's positions are relative
// to the page.
class TabSheet : public Control {
 public:
  TabSheet(PageControl* parent, std::string name);
  PageControl* pageControl() const { return static_cast<PageControl*>(parent()); }
  int pageIndex() const;
};

// Static text that draws only its caption. autoSize is off for every label of our forms (the
// size given is kept); transparent labels paint no background, so a label placed over another
// shows both.
class Label : public Control {
 public:
  Label(Control* parent, std::string name) : Control(Kind::Label, parent, std::move(name)) {}

  bool transparent() const { return transparent_; }
  void setTransparent(bool on);
  bool autoSize() const { return autoSize_; }
  void setAutoSize(bool on);
  ui::VerticalAlignment layout() const { return layout_; }
  void setLayout(ui::VerticalAlignment layout);
  // User clicked the label: onClick fires if the label is enabled.
  void userClick();

  Handler onClick;  // fires on every user click while enabled, never from code

 private:
  bool transparent_ = false;
  bool autoSize_ = false;
  ui::VerticalAlignment layout_ = ui::VerticalAlignment::Top;
};

// A bevelled box showing its caption centred.
class Panel : public Control {
 public:
  Panel(Control* parent, std::string name);

  Bevel bevelInner() const { return bevelInner_; }
  Bevel bevelOuter() const { return bevelOuter_; }
  void setBevels(Bevel inner, Bevel outer);

 private:
  Bevel bevelInner_ = Bevel::None;
  Bevel bevelOuter_ = Bevel::Raised;
};

// A push button.
class Button : public Control {
 public:
  Button(Control* parent, std::string name) : Control(Kind::Button, parent, std::move(name)) {}
  // User clicked: onClick fires if the button is enabled and visible; otherwise nothing happens.
  void userClick();

  Handler onClick;  // fires on user click while enabled and visible, never from code
};

// A one-line text without a border; the text is clipped to the control's width.
class StaticText : public Control {
 public:
  StaticText(Control* parent, std::string name)
      : Control(Kind::StaticText, parent, std::move(name)) {}
};

// A drop-down list (no typing): items and the selected item's index, -1 for none.
class ComboBox : public Control {
 public:
  ComboBox(Control* parent, std::string name) : Control(Kind::ComboBox, parent, std::move(name)) {
    setColor(colors::kWindow);
  }

  const std::vector<std::string>& items() const { return items_; }
  // Replaces the list; the selection becomes -1.
  void setItems(std::vector<std::string> items);
  int itemIndex() const { return itemIndex_; }
  // Code: selects entry `index`; any index that names no entry (-1 included) leaves the list
  // without selection, and itemIndex() then reads -1. Never fires onChange.
  void setItemIndex(int index);
  // The selected entry's text, empty when none.
  std::string text() const;
  // User chose entry `index` from the list (index must name an entry; others are ignored).
  void userSelect(int index);

  Handler onChange;  // fires on every user choice, also of the entry already selected; never
                     // when code sets itemIndex or items

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

class UpDown;

// A one-line edit box. As the buddy of an UpDown it shows the position; a typed number in the
// up-down's range moves the up-down there.
class Edit : public Control {
 public:
  Edit(Control* parent, std::string name) : Control(Kind::Edit, parent, std::move(name)) {
    setColor(colors::kWindow);
  }
  ~Edit() override;

  const std::string& text() const { return caption(); }
  void setText(std::string text) { setCaption(std::move(text)); }
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);
  // Only the digits 0-9 can be typed.
  bool numbersOnly() const { return numbersOnly_; }
  void setNumbersOnly(bool on);
  UpDown* upDown() const { return upDown_; }

  // User changed the text (typing, pasting): ignored while disabled or read-only, and with
  // numbersOnly for a text holding anything but digits. The text changes, a bound up-down takes
  // the number when it lies in its range (firing its onChange), then onChange fires.
  void userSetText(std::string text);
  // User left the edit or pressed Enter: a bound up-down's buddy shows its position again, so a
  // number that was not taken does not stay on screen.
  void userFinishEditing();

  Handler onChange;  // fires after every user change of the text, never from code

 private:
  friend class UpDown;
  bool readOnly_ = false;
  bool numbersOnly_ = false;
  UpDown* upDown_ = nullptr;
};

// Arrow buttons that step an integer position within [min, max]; the buddy Edit (if any) shows
// the position in decimal and is updated on every change, by code or by the user.
class UpDown : public Control {
 public:
  UpDown(Control* parent, std::string name) : Control(Kind::UpDown, parent, std::move(name)) {}
  ~UpDown() override;

  int min() const { return min_; }
  int max() const { return max_; }
  // Sets the range (max below min is taken as min..min) and clamps the position into it.
  void setRange(int min, int max);
  int position() const { return position_; }
  // Code: sets the position, clamped to [min, max]. Never fires onChange.
  void setPosition(int position);
  ui::Orientation orientation() const { return orientation_; }
  void setOrientation(ui::Orientation orientation);
  Edit* buddy() const { return buddy_; }
  // Binds the Edit that shows the position; it shows the current position at once.
  void setBuddy(Edit* edit);

  // User pressed the up/right arrow (+1) or the down/left arrow (-1); clamped, no wrap.
  void userStep(int direction);
  // User set the position directly (e.g. with the keyboard); clamped.
  void userSetPosition(int position);

  Handler onChange;  // fires after a user step, set or typed number that changed the position;
                     // never from code

 private:
  friend class Edit;
  void apply(int position);
  // The buddy's text as the user typed it: taken when it is a decimal number within the range,
  // ignored otherwise; the buddy keeps the typed text either way.
  void buddyTyped(const std::string& text);
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  ui::Orientation orientation_ = ui::Orientation::Vertical;
  Edit* buddy_ = nullptr;
};

// A check box with its caption to the right.
class CheckBox : public Control {
 public:
  CheckBox(Control* parent, std::string name) : Control(Kind::CheckBox, parent, std::move(name)) {}

  bool checked() const { return checked_; }
  // Code: ticks or unticks. Never fires onClick.
  void setChecked(bool on);
  // User clicked the box: the tick toggles (if enabled), then onClick fires.
  void userToggle();

  Handler onClick;  // fires after every user toggle, never when code sets checked

 private:
  bool checked_ = false;
};

// A multi-line text box used as a log: lines are only ever added at the end; with a line limit
// the oldest lines drop from the top.
class Memo : public Control {
 public:
  Memo(Control* parent, std::string name) : Control(Kind::Memo, parent, std::move(name)) {
    setColor(colors::kWindow);
  }

  const std::vector<std::string>& lines() const { return lines_; }
  // Adds one line at the end, dropping the oldest lines beyond maxLines; the observer hears
  // Property::LineAppended (a backend drops the same lines from the top of its view).
  void appendLine(std::string line);
  // Most lines kept, 0 for no limit. Lowering it drops the oldest lines at once.
  std::size_t maxLines() const { return maxLines_; }
  void setMaxLines(std::size_t lines);
  ui::ScrollBars scrollBars() const { return scrollBars_; }
  void setScrollBars(ui::ScrollBars bars);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);

 private:
  void dropOldest();
  std::vector<std::string> lines_;
  std::size_t maxLines_ = 0;
  ui::ScrollBars scrollBars_ = ui::ScrollBars::None;
  bool readOnly_ = false;
};

// A group box. With an empty caption and a height of a few pixels it serves as a rule filled with
// its colour.
class GroupBox : public Control {
 public:
  GroupBox(Control* parent, std::string name) : Control(Kind::GroupBox, parent, std::move(name)) {}
};

}  // namespace ui
