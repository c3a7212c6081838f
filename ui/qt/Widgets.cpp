#include "ui/qt/Widgets.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>

#include "ui/Form.h"

namespace ui::qt {

// --- FormWindow --------------------------------------------------------------------------------

FormWindow::FormWindow(Form& form) : QWidget(nullptr), form_(form) {
  setAttribute(Qt::WA_DeleteOnClose, false);  // the mirror owns the window
}

void FormWindow::reportPosition() {
  // Only a restored window's frame position is the one the form keeps.
  if (syncing_ || isMinimized() || !isVisible()) return;
  const QPoint at = pos();  // a window's pos() is its frame's top-left corner
  if (at.x() != form_.left() || at.y() != form_.top()) form_.userMoved(at.x(), at.y());
}

void FormWindow::closeEvent(QCloseEvent* event) {
  if (form_.closed()) {
    event->accept();
    return;
  }
  reportPosition();
  form_.userClose();
  // The close handler may have refused (its exception was shown); then the window stays.
  if (form_.closed()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void FormWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  reportPosition();
}

void FormWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || syncing_) return;
  const WindowState state = isMinimized() ? WindowState::Minimized : WindowState::Normal;
  if (state != form_.windowState()) form_.userSetWindowState(state);
}

// --- ClickLabel --------------------------------------------------------------------------------

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click && onClicked) onClicked();
}

// --- BevelPanel --------------------------------------------------------------------------------

void BevelPanel::setBevels(Bevel inner, Bevel outer) {
  inner_ = inner;
  outer_ = outer;
  update();
}

void BevelPanel::setText(const QString& text) {
  text_ = text;
  update();
}

void BevelPanel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  painter.fillRect(rect(), pal.color(QPalette::Window));

  // Raised: light top-left, shadow bottom-right; lowered the other way round. Each bevel is one
  // pixel wide, the outer one at the edge and the inner one inside it.
  QRect r = rect();
  auto drawBevel = [&](Bevel bevel) {
    if (bevel == Bevel::None) return;
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor& topLeft = bevel == Bevel::Raised ? light : dark;
    const QColor& bottomRight = bevel == Bevel::Raised ? dark : light;
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
  };
  drawBevel(outer_);
  drawBevel(inner_);

  painter.setFont(font());
  painter.setPen(pal.color(QPalette::WindowText));
  painter.drawText(r, static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, text_);
}

// --- ArrowPair ---------------------------------------------------------------------------------

ArrowPair::ArrowPair(QWidget* parent)
    : QWidget(parent), decrease_(new QToolButton(this)), increase_(new QToolButton(this)) {
  for (QToolButton* button : {decrease_, increase_}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
  }
  QObject::connect(decrease_, &QToolButton::clicked, this, [this] {
    if (onStep) onStep(-1);
  });
  QObject::connect(increase_, &QToolButton::clicked, this, [this] {
    if (onStep) onStep(+1);
  });
  setOrientation(Orientation::Vertical);
}

void ArrowPair::setOrientation(Orientation orientation) {
  orientation_ = orientation;
  const bool horizontal = orientation == Orientation::Horizontal;
  decrease_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
  increase_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
  place();
}

void ArrowPair::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ArrowPair::place() {
  const int w = width();
  const int h = height();
  if (orientation_ == Orientation::Horizontal) {
    const int half = w / 2;
    decrease_->setGeometry(0, 0, half, h);
    increase_->setGeometry(half, 0, w - half, h);
  } else {
    const int half = h / 2;
    increase_->setGeometry(0, 0, w, half);
    decrease_->setGeometry(0, half, w, h - half);
  }
}

// --- Log view ------------------------------------------------------------------------------------

void showLastLineStart(QPlainTextEdit& memo) {
  QTextCursor caret = memo.textCursor();
  caret.movePosition(QTextCursor::End);
  caret.movePosition(QTextCursor::StartOfBlock);
  memo.setTextCursor(caret);
}

}  // namespace ui::qt
