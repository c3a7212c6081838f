#include "ui/Control.h"

#include <vector>

#include "ui/Application.h"

namespace ui {

Component::~Component() { notify(Property::Destroyed); }

void Component::notify(Property what) {
  if (observer_) observer_(*this, what);
}

bool Component::fire(const Handler& handler) {
  if (!handler) return true;
  if (Application* app = Application::current()) return app->runHandler(handler);
  handler();
  return true;
}

Control::Control(Kind kind, Control* parent, std::string name)
    : Component(kind, std::move(name)), parent_(parent) {
  if (parent_) parent_->children_.push_back(this);
}

Control::~Control() {
  if (parent_) std::erase(parent_->children_, this);
}

void Control::setCaption(std::string text) {
  if (text == caption_) return;
  caption_ = std::move(text);
  notify(Property::Caption);
}

void Control::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  notify(Property::Enabled);
}

void Control::setVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  notify(Property::Visible);
}

void Control::setBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  notify(Property::Bounds);
}

void Control::setFont(Font font) {
  if (font == font_) return;
  font_ = std::move(font);
  notify(Property::Font);
}

void Control::setColor(Color color) {
  if (color == color_) return;
  color_ = color;
  notify(Property::Color);
}

void Control::setCursor(ui::Cursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  notify(Property::Cursor);
}

void Control::setAlignment(ui::Alignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  notify(Property::Alignment);
}

}  // namespace ui
