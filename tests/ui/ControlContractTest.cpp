// The controls' event contracts: setters called by code never fire handlers, user actions do;
// range rules of ComboBox and UpDown; every change reaches the observer.
#include <gtest/gtest.h>

#include <vector>

#include "ui/Controls.h"
#include "ui/Form.h"

namespace {

struct Harness {
  ui::Form form{"Form"};
  ui::PageControl pages{&form, "Pages"};
  ui::TabSheet sheet1{&pages, "Sheet1"};
  ui::TabSheet sheet2{&pages, "Sheet2"};
  ui::ComboBox combo{&sheet1, "Combo"};
  ui::Edit edit{&sheet1, "Edit"};
  ui::UpDown upDown{&sheet1, "UpDown"};
  ui::CheckBox check{&sheet1, "Check"};
  ui::Button button{&sheet1, "Button"};
  ui::Label label{&sheet1, "Label"};
  int fired = 0;

  Harness() {
    combo.setItems({"a", "b", "c"});
    combo.onChange = [this] { ++fired; };
    upDown.setRange(1, 300);
    upDown.setBuddy(&edit);
    upDown.onChange = [this] { ++fired; };
    check.onClick = [this] { ++fired; };
    button.onClick = [this] { ++fired; };
    label.onClick = [this] { ++fired; };
    pages.onChange = [this] { ++fired; };
  }
};

TEST(ComboBoxContract, CodeSelectsSilentlyAndOutOfRangeMeansNoSelection) {
  Harness h;
  struct Case {
    int set;
    int expected;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, -1}, Case{-1, -1}, Case{7, -1}, Case{0, 0}}) {
    SCOPED_TRACE(c.set);
    h.combo.setItemIndex(c.set);
    EXPECT_EQ(h.combo.itemIndex(), c.expected);
  }
  EXPECT_EQ(h.fired, 0);
  EXPECT_EQ(h.combo.text(), "a");
}

TEST(ComboBoxContract, UserChoiceFiresAlsoForTheSelectedEntry) {
  Harness h;
  h.combo.setItemIndex(1);
  h.combo.userSelect(1);
  h.combo.userSelect(2);
  EXPECT_EQ(h.fired, 2);
  EXPECT_EQ(h.combo.itemIndex(), 2);
  h.combo.userSelect(5);  // names no entry: ignored
  EXPECT_EQ(h.fired, 2);
  EXPECT_EQ(h.combo.itemIndex(), 2);
}

TEST(UpDownContract, PositionIsClampedAndTheBuddyFollows) {
  Harness h;
  struct Case {
    int set;
    int expected;
  };
  for (const Case c : {Case{7, 7}, Case{0, 1}, Case{-5, 1}, Case{300, 300}, Case{301, 300}}) {
    SCOPED_TRACE(c.set);
    h.upDown.setPosition(c.set);
    EXPECT_EQ(h.upDown.position(), c.expected);
    EXPECT_EQ(h.edit.text(), std::to_string(c.expected));
  }
  EXPECT_EQ(h.fired, 0);
}

TEST(UpDownContract, UserStepsStopAtTheEndsAndFireOnlyOnChange) {
  Harness h;
  h.upDown.setPosition(299);
  h.upDown.userStep(+1);
  h.upDown.userStep(+1);  // at 300 already: no change, no event
  EXPECT_EQ(h.upDown.position(), 300);
  EXPECT_EQ(h.fired, 1);
  h.upDown.setPosition(1);
  h.upDown.userStep(-1);
  EXPECT_EQ(h.upDown.position(), 1);
  EXPECT_EQ(h.fired, 1);
  h.upDown.setRange(10, 20);  // a new range pulls the position in
  EXPECT_EQ(h.upDown.position(), 10);
  EXPECT_EQ(h.edit.text(), "10");
}

TEST(CheckBoxContract, CodeTicksSilentlyUserToggleFires) {
  Harness h;
  h.check.setChecked(true);
  EXPECT_EQ(h.fired, 0);
  h.check.userToggle();
  EXPECT_FALSE(h.check.checked());
  EXPECT_EQ(h.fired, 1);
}

TEST(ButtonContract, DisabledOrHiddenButtonsAndLabelsIgnoreClicks) {
  Harness h;
  h.button.setEnabled(false);
  h.button.userClick();
  h.label.setEnabled(false);
  h.label.userClick();
  EXPECT_EQ(h.fired, 0);
  h.button.setEnabled(true);
  h.button.setVisible(false);
  h.button.userClick();
  EXPECT_EQ(h.fired, 0);
  h.button.setVisible(true);
  h.button.userClick();
  h.label.setEnabled(true);
  h.label.userClick();
  EXPECT_EQ(h.fired, 2);
}

TEST(PageControlContract, FirstPageActiveUserSwitchFiresCodeDoesNot) {
  Harness h;
  EXPECT_EQ(h.pages.activePageIndex(), 0);
  EXPECT_EQ(h.sheet2.pageIndex(), 1);
  h.pages.setActivePageIndex(1);
  EXPECT_EQ(h.fired, 0);
  h.pages.userSelectPage(1);  // already there
  EXPECT_EQ(h.fired, 0);
  h.pages.userSelectPage(0);
  EXPECT_EQ(h.pages.activePageIndex(), 0);
  EXPECT_EQ(h.fired, 1);
}

TEST(ObserverContract, EveryRealChangeIsAnnouncedOnceAndNoOpsAreNot) {
  std::vector<ui::Property> seen;  // outlives the harness: the controls announce their end into it
  Harness h;
  h.combo.setObserver([&](ui::Component&, ui::Property p) { seen.push_back(p); });
  h.combo.setItemIndex(1);
  h.combo.setItemIndex(1);
  h.combo.setCaption("x");
  h.combo.setEnabled(false);
  h.combo.setBounds(1, 2, 3, 4);
  h.combo.setBounds(1, 2, 3, 4);
  EXPECT_EQ(seen, (std::vector<ui::Property>{ui::Property::ItemIndex, ui::Property::Caption,
                                             ui::Property::Enabled, ui::Property::Bounds}));

  std::vector<std::string> lines;
  ui::Memo memo(&h.sheet2, "Memo");
  memo.setObserver([&](ui::Component& c, ui::Property p) {
    if (p == ui::Property::LineAppended) lines.push_back(static_cast<ui::Memo&>(c).lines().back());
  });
  memo.appendLine("one");
  memo.appendLine("two");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST(FormContract, ListsItsControlsInCreationOrderAndForgetsDestroyedOnes) {
  Harness h;
  std::vector<std::string> names;
  for (ui::Control* c : h.form.allControls()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Pages", "Sheet1", "Combo", "Edit", "UpDown", "Check",
                                             "Button", "Label", "Sheet2"}));
  {
    ui::Label extra(&h.sheet2, "Extra");
    EXPECT_EQ(h.form.allControls().size(), 10u);
  }
  EXPECT_EQ(h.form.allControls().size(), 9u);
}

TEST(FormContract, CloseCompletesOnlyWhenTheHandlerDoes) {
  ui::Form form("Form");
  bool fail = true;
  form.onClose = [&] {
    if (fail) throw std::runtime_error("no");
  };
  EXPECT_THROW(form.close(), std::runtime_error);  // no Application: the caller sees it
  EXPECT_FALSE(form.closed());
  fail = false;
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(form.closed());
}

}  // namespace
