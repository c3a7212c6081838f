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

// A one-line edit box. Our forms use it read-only as the buddy of an UpDown.
class Edit : public Control {
 public:
  Edit(Control* parent, std::string name) : Control(Kind::Edit, parent, std::move(name)) {
    setColor(colors::kWindow);
  }

  const std::string& text() const { return caption(); }
  void setText(std::string text) { setCaption(std::move(text)); }
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);

 private:
  bool readOnly_ = false;
};

// Arrow buttons that step an integer position within [min, max]; the buddy Edit (if any) shows
// the position in decimal and is updated on every change, by code or by the user.
class UpDown : public Control {
 public:
  UpDown(Control* parent, std::string name) : Control(Kind::UpDown, parent, std::move(name)) {}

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

  Handler onChange;  // fires after a user step or set that changed the position; never from code

 private:
  void apply(int position);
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

// A multi-line text box used as an append-only log: lines are only ever added at the end.
class Memo : public Control {
 public:
  Memo(Control* parent, std::string name) : Control(Kind::Memo, parent, std::move(name)) {
    setColor(colors::kWindow);
  }

  const std::vector<std::string>& lines() const { return lines_; }
  // Adds one line at the end; the observer hears Property::LineAppended.
  void appendLine(std::string line);
  ui::ScrollBars scrollBars() const { return scrollBars_; }
  void setScrollBars(ui::ScrollBars bars);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);

 private:
  std::vector<std::string> lines_;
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
