#pragma once
// The base of every control: a named object that holds its own state. Code changes the state
// through setters; every change that a window must show is announced to one observer, which the
// backend installs to mirror the control into a native widget. User actions come in through the
// control's user…() methods, which the backend calls; they update the state, announce it, and fire
// the control's on… handler.
//
// Handlers fire through Application::runHandler when an Application exists, so an exception
// escaping a handler is reported there and goes no further. Without an Application (unit tests of
// a single control) the exception reaches the caller.
//
// Controls are neither copyable nor movable: parents and backends hold pointers to them. A parent
// must outlive its children (declare it first); a destroyed control leaves its parent's list and
// announces Property::Destroyed, so an observer can drop what it keeps for it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Types.h"

namespace ui {

class Form;

// Which kind a control is; backends switch on it and cast to the concrete class.
enum class Kind : std::uint8_t {
  Form, PageControl, TabSheet, Label, Panel, Button, StaticText, ComboBox, Edit, UpDown,
  CheckBox, Memo, GroupBox, Timer, OpenDialog,
};

// What changed, as announced to the observer. The observer reads the new value from the control.
enum class Property : std::uint8_t {
  Caption,       // caption() / text()
  Enabled,
  Visible,
  Bounds,        // left, top, width, height (Form: left, top, clientWidth, clientHeight)
  Font,
  Color,
  Cursor,
  Alignment,     // horizontal or vertical alignment, transparency, auto-size
  Items,         // ComboBox item list
  ItemIndex,     // ComboBox selection
  Checked,       // CheckBox
  Position,      // UpDown position, range or orientation
  LineAppended,  // Memo: lines().back() is new
  ActivePage,    // PageControl
  Style,         // kind-specific look: bevels, scroll bars, read-only, border, window state
  Closed,        // Form: the window was closed (after its close handler completed)
  Interval,      // Timer interval
  Destroyed,     // sent from the destructor: only the address is still valid
};

using Handler = std::function<void()>;

// A named member of a form. Non-visual members (Timer, OpenDialog) are components only.
class Component {
 public:
  using Observer = std::function<void(Component&, Property)>;

  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  const std::string& name() const { return name_; }
  Kind kind() const { return kind_; }

  // One observer per component (the backend, or the Application for timers); replaces any earlier
  // one. Called after every state change made by code or by a user…() method.
  void setObserver(Observer observer) { observer_ = std::move(observer); }

 protected:
  Component(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  void notify(Property what);
  // Runs `handler` if set: through Application::runHandler when an Application exists. Returns
  // false only when the handler ended with an exception (which was then reported).
  static bool fire(const Handler& handler);

 private:
  Kind kind_;
  std::string name_;
  Observer observer_;
};

// A visual control: position and size relative to its parent's client area, caption, font,
// colour, cursor, alignment, enabled and visible state, and its children in creation order.
class Control : public Component {
 public:
  ~Control() override;
  Control* parent() const { return parent_; }
  const std::vector<Control*>& children() const { return children_; }

  const std::string& caption() const { return caption_; }
  void setCaption(std::string text);

  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  bool visible() const { return visible_; }
  void setVisible(bool on);

  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void setBounds(int left, int top, int width, int height);
  void setLeft(int v) { setBounds(v, top_, width_, height_); }
  void setTop(int v) { setBounds(left_, v, width_, height_); }

  const Font& font() const { return font_; }
  void setFont(Font font);
  // Background colour (a GroupBox used as a rule is filled with it).
  Color color() const { return color_; }
  void setColor(Color color);
  ui::Cursor cursor() const { return cursor_; }
  void setCursor(ui::Cursor cursor);
  ui::Alignment alignment() const { return alignment_; }
  void setAlignment(ui::Alignment alignment);

 protected:
  // Registers with `parent` (null only for a Form).
  Control(Kind kind, Control* parent, std::string name);

 private:
  Control* parent_;
  std::vector<Control*> children_;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  Font font_;
  Color color_ = colors::kButtonFace;
  ui::Cursor cursor_ = ui::Cursor::Default;
  ui::Alignment alignment_ = ui::Alignment::Left;
};

}  // namespace ui
