#pragma once
// The Qt window of one form: a widget per control, created from the controls' state and kept in
// step with it through the controls' observers. User actions on a widget go to the control's
// user…() method; the widget then shows whatever state the control ends up in (a disabled
// control, for instance, keeps its old selection).
#include <QPointer>
#include <QWidget>
#include <memory>
#include <unordered_map>

#include "ui/Control.h"

namespace ui {
class Form;
}

namespace ui::qt {

class FormWindow;

class FormMirror {
 public:
  // Builds the (hidden) window and every control's widget, and installs the observers.
  explicit FormMirror(Form& form);
  // Removes the observers of the form and of its remaining controls, then destroys the window.
  ~FormMirror();
  FormMirror(const FormMirror&) = delete;
  FormMirror& operator=(const FormMirror&) = delete;

  const Form& form() const { return form_; }
  // The top-level window.
  QWidget* window() const;
  // The widget that shows `control`; null for a control of another form or one destroyed.
  QWidget* widgetOf(const Control& control) const;

  // Shows the window at the form's outer position (minimised when the form says so).
  void show();

 private:
  QWidget* create(Control& control);
  void wireUserActions(Control& control, QWidget* widget);
  void changed(Component& component, Property what);
  void applyAll(Control& control);
  void apply(Control& control, Property what);
  void applyFormStyle();
  void applyBounds(Control& control, QWidget* widget);
  void applyCaption(Control& control, QWidget* widget);
  void applyAlignment(Control& control, QWidget* widget);
  void applyPalette(Control& control, QWidget* widget);
  void applyCursor(Control& control, QWidget* widget);
  void applyStyle(Control& control, QWidget* widget);
  void applySelection(Control& control, QWidget* widget);
  // After a user action: the widget shows the control's state again, unless the action's
  // handler destroyed the control or the window meanwhile.
  void resync(Control& control, QPointer<QWidget> widget, Property what);

  Form& form_;
  std::unique_ptr<FormWindow> window_;
  std::unordered_map<const Control*, QWidget*> widgets_;
  bool shown_ = false;
  // The form was destroyed while still attached (its owner never took it out of the backend):
  // there are no observers left to remove.
  bool formGone_ = false;
};

}  // namespace ui::qt
