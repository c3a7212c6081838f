#pragma once
// The native window of one form: a top-level window whose child windows mirror the controls,
// created from the controls' state and kept in step with it through their observers. User actions
// on a child window go to the control's user…() method; the child then shows whatever state the
// control ends up in (a disabled control keeps its old selection, a check box its tick).
//
// How the controls map onto Win32:
//   Form         a top-level window; fixed size = caption, system menu and minimize box only
//   PageControl  the common tab control; each TabSheet is a child window of it over its page area
//   Label        no window of its own: the page paints it, in creation order, so transparent
//                labels placed over each other show both (the title on the info page)
//   Panel        a small painted window: outer and inner bevel, caption centred
//   Button, CheckBox, ComboBox (drop-down list), Edit, Memo (multi-line edit), StaticText,
//   UpDown (up-down control bound to its buddy edit), GroupBox (a rule when it has no caption)
// Colours and fonts reach the standard controls through WM_CTLCOLORSTATIC/EDIT/LISTBOX and
// WM_SETFONT; the panel asks its page through WM_CTLCOLORSTATIC as a static control would.
//
// Where the mirror is thinner than the controls: an UpDown's orientation and a ComboBox's style
// are taken when the window is made; a TabSheet is always shown as a tab.
#include <windows.h>

#include <memory>
#include <unordered_map>

#include "ui/Control.h"

namespace ui {
class Form;
}

namespace ui::win32 {

class GdiCache;

class FormWindow {
 public:
  // Registers the window classes of this module once per process.
  static void registerClasses(HINSTANCE instance);

  // Builds the hidden window and every control's child window, and installs the observers.
  FormWindow(Form& form, GdiCache& gdi, HINSTANCE instance);
  // Removes the observers of the form and its controls, then destroys the window.
  ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  const Form& form() const { return form_; }
  HWND window() const { return window_; }
  // The child window showing `control`; null for a label (painted by its parent) and for a
  // control of another form.
  HWND handleOf(const Control& control) const;
  // Where a label is drawn, in its parent's client coordinates (autosized labels fit their text,
  // keeping the right edge when right-aligned).
  RECT labelRect(const Control& label);

  // Shows the window at the form's outer position (minimised when the form says so).
  void show();

  // The window procedure of every window this mirror made.
  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  HWND create(Control& control);
  void changed(Component& component, Property what);
  void applyAll(Control& control);
  void apply(Control& control, Property what);
  void applyFormBounds();
  void applyFormStyle();
  void applyCaption(Control& control, HWND hwnd);
  void applyBounds(Control& control, HWND hwnd);
  void applyStyle(Control& control, HWND hwnd);
  void applySelection(Control& control, HWND hwnd);
  void appendLine(Control& control, HWND hwnd);
  void showActivePage();
  void invalidateLabelArea(Control& label);

  Control* controlOf(HWND hwnd) const;
  LRESULT onCommand(WPARAM wParam, LPARAM lParam);
  LRESULT onNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HBRUSH onControlColor(HDC dc, HWND child);
  bool onSetCursor(HWND hwnd, HWND under);
  void paintLabels(Control& container, HDC dc);
  void paintPanel(HWND hwnd);
  Control* labelAt(Control& container, POINT point);
  // After a user action: the child shows the control's state again, unless the action's handler
  // destroyed the control or this window meanwhile.
  void resync(Control& control, Property what, const std::shared_ptr<bool>& alive);

  Form& form_;
  GdiCache& gdi_;
  HWND window_ = nullptr;
  std::unordered_map<const Control*, HWND> handles_;
  std::unordered_map<HWND, Control*> controls_;
  std::unordered_map<const Control*, HWND> labelParents_;
  Control* pressedLabel_ = nullptr;
  int nextId_ = 100;
  int syncing_ = 0;  // above 0 while this mirror changes native state itself
  bool shown_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui::win32
