#include "ui/Controls.h"

#include <algorithm>
#include <string_view>

namespace ui {

// --- PageControl / TabSheet ----------------------------------------------------------------------

void PageControl::addPage(TabSheet* page) {
  pages_.push_back(page);
  if (active_ < 0) active_ = 0;
}

void PageControl::setActivePageIndex(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size()) || index == active_) return;
  active_ = index;
  notify(Property::ActivePage);
}

void PageControl::userSelectPage(int index) {
  if (!enabled() || index < 0 || index >= static_cast<int>(pages_.size()) || index == active_) return;
  active_ = index;
  notify(Property::ActivePage);
  fire(onChange);
}

TabSheet::TabSheet(PageControl* parent, std::string name)
    : Control(Kind::TabSheet, parent, std::move(name)) {
  parent->addPage(this);
}

int TabSheet::pageIndex() const {
  const auto& pages = pageControl()->pages();
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

// --- Label ------------------------------------------------------------------------------------

void Label::setTransparent(bool on) {
  if (on == transparent_) return;
  transparent_ = on;
  notify(Property::Alignment);
}

void Label::setAutoSize(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  notify(Property::Alignment);
}

void Label::setLayout(ui::VerticalAlignment layout) {
  if (layout == layout_) return;
  layout_ = layout;
  notify(Property::Alignment);
}

void Label::userClick() {
  if (enabled() && visible()) fire(onClick);
}

// --- Panel / Button -----------------------------------------------------------------------------

Panel::Panel(Control* parent, std::string name) : Control(Kind::Panel, parent, std::move(name)) {
  setAlignment(Alignment::Center);
}

void Panel::setBevels(Bevel inner, Bevel outer) {
  if (inner == bevelInner_ && outer == bevelOuter_) return;
  bevelInner_ = inner;
  bevelOuter_ = outer;
  notify(Property::Style);
}

void Button::userClick() {
  if (enabled() && visible()) fire(onClick);
}

// --- ComboBox -----------------------------------------------------------------------------------

void ComboBox::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  itemIndex_ = -1;
  notify(Property::Items);
}

void ComboBox::setItemIndex(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  notify(Property::ItemIndex);
}

std::string ComboBox::text() const {
  return itemIndex_ < 0 ? std::string() : items_[static_cast<std::size_t>(itemIndex_)];
}

void ComboBox::userSelect(int index) {
  if (!enabled() || index < 0 || index >= static_cast<int>(items_.size())) return;
  if (index != itemIndex_) {
    itemIndex_ = index;
    notify(Property::ItemIndex);
  }
  fire(onChange);
}

// --- Edit / UpDown -------------------------------------------------------------------------------

Edit::~Edit() {
  if (upDown_ && upDown_->buddy_ == this) upDown_->buddy_ = nullptr;
}

void Edit::setReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  notify(Property::Style);
}

void Edit::setNumbersOnly(bool on) {
  if (on == numbersOnly_) return;
  numbersOnly_ = on;
  notify(Property::Style);
}

namespace {
bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

void Edit::userSetText(std::string text) {
  if (!enabled() || readOnly_ || (numbersOnly_ && !allDigits(text))) return;
  setCaption(std::move(text));
  if (upDown_) {
    UpDown* upDown = upDown_;
    upDown->buddyTyped(caption());
  }
  fire(onChange);
}

void Edit::userFinishEditing() {
  if (upDown_) setText(std::to_string(upDown_->position()));
}

UpDown::~UpDown() {
  if (buddy_ && buddy_->upDown_ == this) buddy_->upDown_ = nullptr;
}

void UpDown::setRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  notify(Property::Position);
  apply(position_);
}

void UpDown::setPosition(int position) { apply(position); }

void UpDown::setOrientation(ui::Orientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  notify(Property::Position);
}

void UpDown::setBuddy(Edit* edit) {
  if (buddy_ && buddy_->upDown_ == this) buddy_->upDown_ = nullptr;
  buddy_ = edit;
  if (buddy_) {
    buddy_->upDown_ = this;
    buddy_->setText(std::to_string(position_));
  }
}

void UpDown::apply(int position) {
  position = std::clamp(position, min_, max_);
  if (position != position_) {
    position_ = position;
    notify(Property::Position);
  }
  if (buddy_) buddy_->setText(std::to_string(position_));
}

void UpDown::buddyTyped(const std::string& text) {
  if (!enabled() || text.empty() || !allDigits(text)) return;
  long long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > max_) return;  // also stops long texts before they overflow
  }
  if (value < min_ || value == position_) return;
  position_ = static_cast<int>(value);
  notify(Property::Position);
  fire(onChange);
}

void UpDown::userStep(int direction) {
  if (direction == 0) return;
  // Step within the range without overflowing at its ends.
  int target = position_;
  if (direction > 0 && position_ < max_) target = position_ + 1;
  if (direction < 0 && position_ > min_) target = position_ - 1;
  userSetPosition(target);
}

void UpDown::userSetPosition(int position) {
  if (!enabled()) return;
  const int before = position_;
  apply(position);
  if (position_ != before) fire(onChange);
}

// --- CheckBox / Memo ------------------------------------------------------------------------------

void CheckBox::setChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  notify(Property::Checked);
}

void CheckBox::userToggle() {
  if (!enabled()) return;
  checked_ = !checked_;
  notify(Property::Checked);
  fire(onClick);
}

void Memo::appendLine(std::string line) {
  lines_.push_back(std::move(line));
  dropOldest();
  notify(Property::LineAppended);
}

void Memo::setMaxLines(std::size_t lines) {
  if (lines == maxLines_) return;
  maxLines_ = lines;
  dropOldest();
  notify(Property::Style);
}

void Memo::dropOldest() {
  if (maxLines_ == 0 || lines_.size() <= maxLines_) return;
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - maxLines_));
}

void Memo::setScrollBars(ui::ScrollBars bars) {
  if (bars == scrollBars_) return;
  scrollBars_ = bars;
  notify(Property::Style);
}

void Memo::setReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  notify(Property::Style);
}

}  // namespace ui
