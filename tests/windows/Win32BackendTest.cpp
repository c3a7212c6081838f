// The Win32 backend on a real window (under Wine in the build): the form's frame, code changes
// reaching the native controls, native user actions reaching the controls' user…() methods, the
// move loop and the restored position, timers, the clipboard and text measurement.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/win32/Text.h"
#include "ui/win32/Win32Backend.h"

namespace {

using ui::win32::toUtf8;

std::string windowText(HWND hwnd) {
  wchar_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return toUtf8(buffer);
}

struct TestForm : ui::Form {
  ui::PageControl pages{this, "Pages"};
  ui::TabSheet sheet1{&pages, "Sheet1"};
  ui::Label label{&sheet1, "Label"};
  ui::Panel panel{&sheet1, "Panel"};
  ui::Button button{&sheet1, "Button"};
  ui::ComboBox combo{&sheet1, "Combo"};
  ui::Edit edit{&sheet1, "Edit"};
  ui::UpDown upDown{&sheet1, "UpDown"};
  ui::CheckBox check{&sheet1, "Check"};
  ui::TabSheet sheet2{&pages, "Sheet2"};
  ui::Memo memo{&sheet2, "Memo"};
  ui::Timer timer{this, "Timer"};

  TestForm() : ui::Form("TestForm") {
    setBounds(40, 30, 624, 311);
    setFixedSize(true);
    setCaption("Gerät vorhanden ...");
    pages.setBounds(0, 0, 624, 311);
    sheet1.setCaption("Daten");
    sheet2.setCaption("Logging");
    for (ui::TabSheet* sheet : {&sheet1, &sheet2}) sheet->setBounds(4, 27, 616, 280);
    label.setBounds(15, 23, 60, 16);
    label.setCaption("UID hex:");
    panel.setBounds(84, 15, 190, 33);
    button.setBounds(10, 112, 280, 30);
    button.setCaption("EXCEL Datei auswählen");
    combo.setBounds(10, 195, 110, 26);
    combo.setItems({"1 Sekunde", "2 Sekunden", "3 Sekunden"});
    combo.setItemIndex(0);
    edit.setBounds(344, 195, 67, 26);
    edit.setReadOnly(true);
    upDown.setBounds(411, 195, 90, 26);
    upDown.setOrientation(ui::Orientation::Horizontal);
    upDown.setRange(1, 300);
    upDown.setPosition(1);
    upDown.setBuddy(&edit);
    check.setBounds(333, 244, 267, 17);
    check.setCaption("Zeile (Nummer) automatisch erhöhen");
    memo.setBounds(0, 0, 616, 280);
    memo.setScrollBars(ui::ScrollBars::Both);
    timer.setEnabled(false);
  }
};

class Win32Backend : public ::testing::Test {
 protected:
  ui::win32::Win32Backend backend;
  ui::Application app{backend, "C:\\chipreg\\Win32Test.exe"};
  std::unique_ptr<TestForm> form = std::make_unique<TestForm>();
  int fired = 0;

  void SetUp() override {
    app.createForm(*form);
    backend.showForm(*form);
    app.processMessages();
  }
  HWND window() { return backend.windowOf(*form); }
  HWND handle(const ui::Control& control) { return backend.handleOf(control); }
  // Dispatches until `done` or five seconds have passed.
  bool dispatchUntil(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < 5000) {
      app.processMessages();
      if (!done()) app.waitMessage(50);
    }
    return done();
  }
};

TEST_F(Win32Backend, FixedSizeWindowWithSystemMenuAndMinimizeBoxOnly) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window(), GWL_STYLE));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  RECT client{};
  GetClientRect(window(), &client);
  EXPECT_EQ(client.right, 624);
  EXPECT_EQ(client.bottom, 311);
  RECT outer{};
  GetWindowRect(window(), &outer);
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);
  EXPECT_EQ(windowText(window()), "Gerät vorhanden ...");
  EXPECT_EQ(handle(form->label), nullptr) << "labels are painted by their page";
}

TEST_F(Win32Backend, CodeChangesReachTheNativeControls) {
  form->panel.setCaption("3283263748");
  form->button.setEnabled(false);
  form->combo.setItemIndex(2);
  form->check.setChecked(true);
  form->upDown.setPosition(7);
  form->memo.appendLine("Open_USB_Device: 0");
  form->memo.appendLine("Set_USB_Device_BaudRate: 0");

  EXPECT_EQ(windowText(handle(form->panel)), "3283263748");
  EXPECT_FALSE(IsWindowEnabled(handle(form->button)));
  EXPECT_EQ(SendMessageW(handle(form->combo), CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(handle(form->check), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(handle(form->upDown), UDM_GETPOS32, 0, 0), 7);
  EXPECT_EQ(windowText(handle(form->edit)), "7");
  EXPECT_EQ(windowText(handle(form->memo)), "Open_USB_Device: 0\r\nSet_USB_Device_BaudRate: 0");

  form->combo.setItemIndex(-1);
  EXPECT_EQ(SendMessageW(handle(form->combo), CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(Win32Backend, ControlsGetTheirFont) {
  ui::Font bold{"Tahoma", 15, true, false, false, ui::colors::kWindowText};
  form->button.setFont(bold);
  LOGFONTW made{};
  ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(handle(form->button), WM_GETFONT, 0, 0)),
                         sizeof(made), &made));
  EXPECT_EQ(made.lfHeight, -15) << "a character height, not a cell height";
  EXPECT_EQ(made.lfWeight, FW_BOLD);
  EXPECT_EQ(toUtf8(made.lfFaceName), "Tahoma");
}

TEST_F(Win32Backend, NativeUserActionsGoThroughTheControls) {
  form->button.onClick = [this] { ++fired; };
  form->check.onClick = [this] { ++fired; };
  form->combo.onChange = [this] { ++fired; };
  form->label.onClick = [this] { ++fired; };

  SendMessageW(handle(form->button), BM_CLICK, 0, 0);
  EXPECT_EQ(fired, 1);

  SendMessageW(handle(form->check), BM_CLICK, 0, 0);
  EXPECT_TRUE(form->check.checked());
  EXPECT_EQ(SendMessageW(handle(form->check), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(fired, 2);

  // The list reports a choice to its parent, also of the entry already selected.
  HWND combo = handle(form->combo);
  for (int index : {1, 1}) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  }
  EXPECT_EQ(form->combo.itemIndex(), 1);
  EXPECT_EQ(fired, 4);

  // A press and release on the label's place on its page.
  HWND page = handle(form->sheet1);
  SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 30));
  SendMessageW(page, WM_LBUTTONUP, 0, MAKELPARAM(20, 30));
  EXPECT_EQ(fired, 5);
  SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 30));
  SendMessageW(page, WM_LBUTTONUP, 0, MAKELPARAM(300, 30));
  EXPECT_EQ(fired, 5) << "a click beside the label";
}

TEST_F(Win32Backend, UpDownArrowsStepWithinTheRangeAndTheBuddyFollows) {
  HWND arrows = handle(form->upDown);
  RECT rect{};
  GetClientRect(arrows, &rect);
  const LPARAM right = MAKELPARAM(rect.right - rect.right / 4, rect.bottom / 2);
  const LPARAM left = MAKELPARAM(rect.right / 4, rect.bottom / 2);
  struct Case {
    int start;
    LPARAM at;
    int expected;
  };
  for (const Case c : {Case{1, right, 2}, Case{2, left, 1}, Case{1, left, 1}, Case{300, right, 300}}) {
    SCOPED_TRACE(c.start);
    form->upDown.setPosition(c.start);
    SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, c.at);
    SendMessageW(arrows, WM_LBUTTONUP, 0, c.at);
    EXPECT_EQ(form->upDown.position(), c.expected);
    EXPECT_EQ(windowText(handle(form->edit)), std::to_string(c.expected));
    EXPECT_EQ(SendMessageW(arrows, UDM_GETPOS32, 0, 0), c.expected);
  }
}

// The row edit as the tool has it: digits typed into the buddy move the up-down while they lie
// in its range, anything else is refused; leaving the edit shows the position again. The last row
// of a sheet, five digits, shows without scrolling.
TEST_F(Win32Backend, TypedRowsMoveTheUpDownWithinItsRange) {
  form->edit.setReadOnly(false);
  form->edit.setNumbersOnly(true);
  form->edit.setFont(ui::Font{"Tahoma", 15, true, false, false, ui::colors::kWindowText});
  form->upDown.setRange(1, 65536);
  form->upDown.onChange = [this] { ++fired; };
  HWND edit = handle(form->edit);
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_NUMBER);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  const auto type = [edit](const char* keys) {
    for (const char* k = keys; *k; ++k) SendMessageW(edit, WM_CHAR, static_cast<WPARAM>(*k), 0);
  };
  type("4x07");
  EXPECT_EQ(windowText(edit), "407");
  EXPECT_EQ(form->upDown.position(), 407);
  type("00");
  EXPECT_EQ(form->upDown.position(), 40700);
  type("0");  // 407000: beyond the last row, not taken
  EXPECT_EQ(form->upDown.position(), 40700);
  EXPECT_EQ(windowText(edit), "407000");
  EXPECT_EQ(SendMessageW(handle(form->upDown), UDM_GETPOS32, 0, 0), 40700);
  SetFocus(handle(form->button));
  EXPECT_EQ(windowText(edit), "40700") << "leaving the edit shows the row that is set";
  EXPECT_EQ(fired, 5);

  form->upDown.setPosition(65536);
  ASSERT_EQ(windowText(edit), "65536");
  SendMessageW(edit, EM_SETSEL, 5, 5);  // the caret at the end scrolls a text that does not fit
  RECT client{};
  GetClientRect(edit, &client);
  const auto x = [edit](int index) {
    return static_cast<short>(LOWORD(SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0)));
  };
  const int digit = (x(4) - x(0)) / 4;
  EXPECT_GT(digit, 0);
  EXPECT_GE(x(0), 0);
  EXPECT_LE(x(4) + digit, client.right);
}

TEST_F(Win32Backend, LogViewDropsItsOldestLinesWithTheControl) {
  form->memo.setMaxLines(3);
  for (const char* line : {"one", "two", "three", "four", "five"}) form->memo.appendLine(line);
  EXPECT_EQ(windowText(handle(form->memo)), "three\r\nfour\r\nfive");
}

TEST_F(Win32Backend, TabsSwitchPagesAndARefusedSwitchPutsTheTabBack) {
  HWND tabs = handle(form->pages);
  auto choose = [&](int index) {
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(window(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  };
  choose(1);
  EXPECT_EQ(form->pages.activePageIndex(), 1);
  EXPECT_TRUE(IsWindowVisible(handle(form->sheet2)));
  EXPECT_FALSE(IsWindowVisible(handle(form->sheet1)));

  form->pages.setEnabled(false);
  choose(0);
  EXPECT_EQ(form->pages.activePageIndex(), 1);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
}

TEST_F(Win32Backend, MoveLoopAndTheRestoredPosition) {
  form->onMoveLoopEnter = [this] { fired += 1; };
  form->onMoveLoopExit = [this] { fired += 10; };
  SendMessageW(window(), WM_ENTERSIZEMOVE, 0, 0);
  SendMessageW(window(), WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(fired, 11);

  form->setLeft(-1200);  // off every monitor: taken as it is
  RECT outer{};
  GetWindowRect(window(), &outer);
  EXPECT_EQ(outer.left, -1200);

  SetWindowPos(window(), nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(form->left(), 200);
  EXPECT_EQ(form->top(), 150);

  ShowWindow(window(), SW_MINIMIZE);
  EXPECT_EQ(form->windowState(), ui::WindowState::Minimized);
  EXPECT_EQ(form->left(), 200) << "the minimised place is not taken";
  EXPECT_EQ(form->top(), 150);

  form->setLeft(300);  // code moves a minimised window: its restored place changes
  ShowWindow(window(), SW_RESTORE);
  EXPECT_EQ(form->windowState(), ui::WindowState::Normal);
  GetWindowRect(window(), &outer);
  EXPECT_EQ(outer.left, 300);
  EXPECT_EQ(form->left(), 300);
}

TEST_F(Win32Backend, CloseRunsTheHandlerAndHidesTheWindow) {
  form->onClose = [this] { ++fired; };
  SendMessageW(window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(form->closed());
  EXPECT_FALSE(IsWindowVisible(window()));
}

TEST_F(Win32Backend, TimerTicksThroughDispatchAndStopsWhenDisabled) {
  form->timer.onTimer = [this] {
    if (++fired == 2) form->timer.setEnabled(false);
  };
  form->timer.setInterval(20);
  form->timer.setEnabled(true);
  EXPECT_TRUE(dispatchUntil([this] { return fired >= 2; }));
  // A period restarted with a new interval keeps ticking; the count above stopped it at two.
  EXPECT_EQ(fired, 2);
}

TEST_F(Win32Backend, ClipboardHoldsUnicodeTextAndABusyClipboardIsReported) {
  const std::string text = "3283263748 Gerät";
  ASSERT_EQ(backend.setClipboardText(text), std::nullopt);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(toUtf8(static_cast<const wchar_t*>(GlobalLock(data))), text);
  GlobalUnlock(data);

  // Still open here, by another window: the backend cannot open it.
  const std::optional<std::string> failure = backend.setClipboardText("1");
  CloseClipboard();
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
}

TEST_F(Win32Backend, TextWidthFollowsTheFont) {
  ui::Font regular;
  ui::Font bold = regular;
  bold.bold = true;
  const std::string path = "C:\\Users\\Registrierung\\Documents\\Chipliste.xls";
  EXPECT_EQ(backend.textWidth("", regular), 0);
  EXPECT_GT(backend.textWidth(path, regular), backend.textWidth("Chipliste.xls", regular));
  EXPECT_GT(backend.textWidth(path, bold), backend.textWidth(path, regular));
}

}  // namespace
