#pragma once
// The few widgets Qt lacks in the shape the forms need. Each one only shows and reports: what a
// user does is handed to a callback, which the form mirror routes to the control's user…() method.
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "ui/Types.h"

namespace ui {
class Form;
}

namespace ui::qt {

// The top-level window of a form. Reports moves (the restored position only), minimise and
// restore, and turns the close button into a close request that the form may refuse.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(Form& form);

  // Set while the mirror itself moves or re-states the window, so the resulting events are not
  // reported back as the user's.
  void setSyncing(bool on) { syncing_ = on; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void reportPosition();
  Form& form_;
  bool syncing_ = false;
};

// A label that reports clicks (press and release with the left button inside it).
class ClickLabel : public QLabel {
 public:
  explicit ClickLabel(QWidget* parent) : QLabel(parent) {}
  std::function<void()> onClicked;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// A box with an outer and an inner one-pixel bevel and its caption centred, filled with the
// palette's window colour and drawn in its window-text colour.
class BevelPanel : public QWidget {
 public:
  explicit BevelPanel(QWidget* parent) : QWidget(parent) {}
  void setBevels(Bevel inner, Bevel outer);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setAlignment(Qt::Alignment alignment);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel inner_ = Bevel::None;
  Bevel outer_ = Bevel::Raised;
  QString text_;
  Qt::Alignment alignment_ = Qt::AlignCenter;
};

// Two arrow buttons side by side (horizontal) or stacked (vertical), splitting the area evenly.
// onStep gets +1 for the up/right arrow and -1 for the down/left arrow; held buttons repeat.
class ArrowPair : public QWidget {
 public:
  explicit ArrowPair(QWidget* parent);
  void setOrientation(Orientation orientation);
  std::function<void(int)> onStep;

  QToolButton* increaseButton() const { return increase_; }
  QToolButton* decreaseButton() const { return decrease_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  QToolButton* decrease_;
  QToolButton* increase_;
  Orientation orientation_ = Orientation::Vertical;
};

// Puts the caret at the start of the last line, as a line added to a memo leaves it, so the view
// follows the end of the log and shows the lines from their start. (Left alone, the caret would
// stay at the end of the first line and pull the view sideways when the page is first shown.)
void showLastLineStart(QPlainTextEdit& memo);

}  // namespace ui::qt
