// The controls' event contracts: setters called by code never fire handlers, user actions do;
// range rules of ComboBox and UpDown; every change reaches the observer.
#include <gtest/gtest.h>

#include <string>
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

TEST(UpDownContract, TypedBuddyTextMovesThePositionOnlyWithinTheRange) {
  Harness h;
  h.edit.setNumbersOnly(true);
  int edits = 0;
  h.edit.onChange = [&] { ++edits; };
  h.upDown.setPosition(5);
  struct Case {
    const char* typed;
    const char* shown;  // the edit's text afterwards
    int position;
  };
  const Case cases[] = {
      {"12", "12", 12},   {"0300", "0300", 300}, {"301", "301", 300}, {"0", "0", 300},
      {"", "", 300},      {"-4", "", 300},       {"7 ", "", 300},     {"4294967297", "4294967297", 300},
      {"1", "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (std::string(c.typed).find_first_not_of("0123456789") != std::string::npos) h.edit.userSetText("");
    h.edit.userSetText(c.typed);
    EXPECT_EQ(h.edit.text(), c.shown);
    EXPECT_EQ(h.upDown.position(), c.position);
  }
  EXPECT_EQ(h.fired, 3) << "the up-down fires once per position taken (12, 300, 1)";
  h.edit.userSetText("250");
  h.edit.userSetText("2500");
  h.edit.userFinishEditing();
  EXPECT_EQ(h.edit.text(), "250") << "leaving the edit shows the position again";

  h.upDown.setEnabled(false);
  h.edit.userSetText("9");
  EXPECT_EQ(h.upDown.position(), 250);
  h.edit.setReadOnly(true);
  h.edit.userSetText("8");
  EXPECT_EQ(h.edit.text(), "9") << "a read-only edit takes no typing";
  EXPECT_GT(edits, 0);
}

TEST(UpDownContract, BuddyLinkEndsWithEitherControl) {
  ui::Form form{"Form"};
  ui::Edit kept{&form, "Kept"};
  {
    ui::UpDown gone{&form, "Gone"};
    gone.setBuddy(&kept);
  }
  kept.userSetText("3");  // no up-down to reach any more
  EXPECT_EQ(kept.upDown(), nullptr);
  ui::UpDown upDown{&form, "UpDown"};
  {
    ui::Edit edit{&form, "Edit"};
    upDown.setBuddy(&edit);
  }
  EXPECT_EQ(upDown.buddy(), nullptr);
  upDown.setPosition(4);
}

TEST(MemoContract, KeepsTheNewestLinesUpToItsLimit) {
  Harness h;
  ui::Memo memo(&h.sheet2, "Memo");
  int appended = 0;
  memo.setObserver([&](ui::Component&, ui::Property p) { appended += p == ui::Property::LineAppended; });
  for (int i = 1; i <= 5; ++i) memo.appendLine(std::to_string(i));
  memo.setMaxLines(3);  // lowering the limit drops at once
  EXPECT_EQ(memo.lines(), (std::vector<std::string>{"3", "4", "5"}));
  memo.appendLine("6");
  memo.appendLine("7");
  EXPECT_EQ(memo.lines(), (std::vector<std::string>{"5", "6", "7"}));
  EXPECT_EQ(appended, 7);
  memo.setMaxLines(0);  // no limit
  for (int i = 8; i <= 10; ++i) memo.appendLine(std::to_string(i));
  EXPECT_EQ(memo.lines().size(), 6u);
  EXPECT_EQ(memo.lines().front(), "5");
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
