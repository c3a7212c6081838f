// Creation of the native windows and the control state mirrored into them. The message handling
// and painting are in FormWindowEvents.cpp.
#include "ui/win32/FormWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"ChipregForm";
constexpr wchar_t kPageClass[] = L"ChipregPage";
constexpr wchar_t kPanelClass[] = L"ChipregPanel";

// Room below a drop-down list's field for the list it opens, in item rows.
constexpr int kComboListRows = 16;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* mirror = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!mirror) return DefWindowProcW(hwnd, message, wParam, lParam);
  return mirror->handle(hwnd, message, wParam, lParam);
}

DWORD formStyle(const Form& form) {
  if (!form.fixedSize()) return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // Single border: caption with the system menu; a minimize box if wanted; no maximize box.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (form.minimizeBox()) style |= WS_MINIMIZEBOX;
  return style;
}

// The outer size of a window whose client area is `width` x `height`.
SIZE outerSize(DWORD style, int width, int height) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, style, FALSE, 0);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

DWORD staticAlignment(Alignment alignment) {
  switch (alignment) {
    case Alignment::Left: return SS_LEFTNOWORDWRAP;  // one line, clipped at the right edge
    case Alignment::Right: return SS_RIGHT;
    case Alignment::Center: return SS_CENTER;
  }
  return SS_LEFTNOWORDWRAP;
}

DWORD editAlignment(Alignment alignment) {
  switch (alignment) {
    case Alignment::Left: return ES_LEFT;
    case Alignment::Right: return ES_RIGHT;
    case Alignment::Center: return ES_CENTER;
  }
  return ES_LEFT;
}

DWORD scrollBarStyle(ScrollBars bars) {
  switch (bars) {
    case ScrollBars::None: return 0;
    case ScrollBars::Horizontal: return WS_HSCROLL;
    case ScrollBars::Vertical: return WS_VSCROLL;
    case ScrollBars::Both: return WS_HSCROLL | WS_VSCROLL;
  }
  return 0;
}

void replaceStyle(HWND hwnd, DWORD mask, DWORD bits) {
  const auto old = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD style = (old & ~mask) | bits;
  if (style == old) return;
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd, nullptr, TRUE);
}

bool isGroupRule(const Control& control) {
  return control.kind() == Kind::GroupBox && control.caption().empty();
}

}  // namespace

void FormWindow::registerClasses(HINSTANCE instance) {
  static bool registered = false;
  if (registered) return;
  registered = true;
  INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX),
                              ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);
  for (const wchar_t* name : {kFormClass, kPageClass, kPanelClass}) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.style = name == kFormClass ? 0u : static_cast<UINT>(CS_HREDRAW | CS_VREDRAW);
    cls.lpfnWndProc = windowProc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hIcon = name == kFormClass ? LoadIconW(instance, MAKEINTRESOURCEW(1)) : nullptr;
    if (name == kFormClass && !cls.hIcon) cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    cls.lpszClassName = name;
    RegisterClassExW(&cls);
  }
}

FormWindow::FormWindow(Form& form, GdiCache& gdi, HINSTANCE instance) : form_(form), gdi_(gdi) {
  registerClasses(instance);
  ++syncing_;
  const DWORD style = formStyle(form);
  const SIZE outer = outerSize(style, form.clientWidth(), form.clientHeight());
  window_ = CreateWindowExW(0, kFormClass, toWide(form.caption()).c_str(), style, form.left(), form.top(),
                            outer.cx, outer.cy, nullptr, nullptr, instance, this);
  handles_[&form] = window_;
  controls_[window_] = &form;
  // Parents come before their children in allControls(), so every parent window exists already.
  for (Control* control : form.allControls()) {
    if (HWND hwnd = create(*control)) {
      handles_[control] = hwnd;
      controls_[hwnd] = control;
    }
  }
  applyAll(form);
  for (Control* control : form.allControls()) applyAll(*control);
  showActivePage();
  --syncing_;

  auto observer = [this](Component& component, Property what) { changed(component, what); };
  form.setObserver(observer);
  for (Control* control : form.allControls()) control->setObserver(observer);
}

FormWindow::~FormWindow() {
  *alive_ = false;
  form_.setObserver(nullptr);
  for (Control* control : form_.allControls()) control->setObserver(nullptr);
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    for (auto& [hwnd, control] : controls_) {
      if (control->kind() == Kind::TabSheet || control->kind() == Kind::Panel) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      }
    }
    DestroyWindow(window_);
  }
}

HWND FormWindow::handleOf(const Control& control) const {
  auto it = handles_.find(&control);
  return it == handles_.end() ? nullptr : it->second;
}

Control* FormWindow::controlOf(HWND hwnd) const {
  auto it = controls_.find(hwnd);
  return it == controls_.end() ? nullptr : it->second;
}

void FormWindow::show() {
  ++syncing_;
  ShowWindow(window_, form_.windowState() == WindowState::Minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window_);
  --syncing_;
  shown_ = true;
}

// --- Creation ------------------------------------------------------------------------------------

HWND FormWindow::create(Control& control) {
  if (control.kind() == Kind::Label) {
    labelParents_[&control] = handleOf(*control.parent());
    return nullptr;
  }
  HWND parent = handleOf(*control.parent());
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
  const wchar_t* cls = nullptr;
  DWORD style = WS_CHILD | (control.visible() ? WS_VISIBLE : 0);
  DWORD exStyle = 0;
  int height = control.height();
  void* param = nullptr;
  switch (control.kind()) {
    case Kind::PageControl:
      cls = WC_TABCONTROLW;
      style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
      exStyle = WS_EX_CONTROLPARENT;
      break;
    case Kind::TabSheet: {
      cls = kPageClass;
      style = WS_CHILD | WS_CLIPSIBLINGS;  // shown when it is the active page
      exStyle = WS_EX_CONTROLPARENT;
      param = this;
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      std::wstring text = toWide(control.caption());
      item.pszText = text.data();
      SendMessageW(parent, TCM_INSERTITEMW, static_cast<WPARAM>(static_cast<TabSheet&>(control).pageIndex()),
                   reinterpret_cast<LPARAM>(&item));
      break;
    }
    case Kind::Panel:
      cls = kPanelClass;
      param = this;
      break;
    case Kind::Button:
      cls = WC_BUTTONW;
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case Kind::CheckBox:
      // Not an auto check box: the tick shows the control's state, which the click toggles.
      cls = WC_BUTTONW;
      style |= BS_CHECKBOX | WS_TABSTOP;
      break;
    case Kind::StaticText:
      cls = WC_STATICW;
      style |= SS_NOPREFIX | staticAlignment(control.alignment());
      break;
    case Kind::ComboBox:
      cls = WC_COMBOBOXW;
      style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
      height += kComboListRows * control.height();
      break;
    case Kind::Edit:
      cls = WC_EDITW;
      style |= ES_AUTOHSCROLL | WS_TABSTOP | editAlignment(control.alignment());
      if (static_cast<Edit&>(control).readOnly()) style |= ES_READONLY;
      if (static_cast<Edit&>(control).numbersOnly()) style |= ES_NUMBER;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case Kind::Memo: {
      auto& memo = static_cast<Memo&>(control);
      cls = WC_EDITW;
      style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL | WS_TABSTOP |
               scrollBarStyle(memo.scrollBars());
      if (memo.readOnly()) style |= ES_READONLY;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    }
    case Kind::UpDown:
      cls = UPDOWN_CLASSW;
      style |= UDS_ARROWKEYS | UDS_NOTHOUSANDS;
      if (static_cast<UpDown&>(control).orientation() == Orientation::Horizontal) style |= UDS_HORZ;
      break;
    case Kind::GroupBox:
      if (isGroupRule(control)) {
        cls = WC_STATICW;  // filled with its colour through WM_CTLCOLORSTATIC
      } else {
        cls = WC_BUTTONW;
        style |= BS_GROUPBOX;
      }
      break;
    case Kind::Label:
    case Kind::Form:
    case Kind::Timer:
    case Kind::OpenDialog:
      return nullptr;
  }
  const int id = nextId_++;
  HWND hwnd = CreateWindowExW(exStyle, cls, L"", style, control.left(), control.top(), control.width(), height,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, param);
  if (!hwnd) return nullptr;
  switch (control.kind()) {
    case Kind::Memo: {
      // A multi-line edit holds 32 K characters unless told otherwise; the log holds far more.
      SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
      const auto& lines = static_cast<Memo&>(control).lines();
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
      SetWindowTextW(hwnd, toEditText(text).c_str());
      break;
    }
    case Kind::UpDown:
      if (Edit* buddy = static_cast<UpDown&>(control).buddy()) {
        if (HWND edit = handleOf(*buddy)) SendMessageW(hwnd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
      }
      break;
    default: break;
  }
  return hwnd;
}

// --- State to windows ----------------------------------------------------------------------------

void FormWindow::changed(Component& component, Property what) {
  if (what == Property::Destroyed) {
    // Only the address is valid now. The form's own window goes with the mirror.
    auto* control = static_cast<Control*>(&component);
    if (control == &form_) return;
    if (auto it = labelParents_.find(control); it != labelParents_.end()) {
      if (it->second) InvalidateRect(it->second, nullptr, TRUE);
      labelParents_.erase(it);
    }
    if (pressedLabel_ == control) pressedLabel_ = nullptr;
    auto it = handles_.find(control);
    if (it == handles_.end()) return;
    HWND hwnd = it->second;
    handles_.erase(it);
    controls_.erase(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    return;
  }
  ++syncing_;
  apply(static_cast<Control&>(component), what);
  --syncing_;
}

void FormWindow::applyAll(Control& control) {
  for (Property what : {Property::Style, Property::Font, Property::Caption, Property::Alignment,
                        Property::Items, Property::ItemIndex, Property::Checked, Property::Position,
                        Property::ActivePage, Property::Bounds, Property::Enabled}) {
    apply(control, what);
  }
}

void FormWindow::apply(Control& control, Property what) {
  if (control.kind() == Kind::Label) {
    if (what != Property::Destroyed && what != Property::Cursor) invalidateLabelArea(control);
    return;
  }
  HWND hwnd = handleOf(control);
  if (!hwnd) return;
  switch (what) {
    case Property::Caption: applyCaption(control, hwnd); break;
    case Property::Enabled:
      if (control.kind() != Kind::Form) EnableWindow(hwnd, control.enabled());
      break;
    case Property::Visible:
      if (control.kind() != Kind::Form && control.kind() != Kind::TabSheet) {
        ShowWindow(hwnd, control.visible() ? SW_SHOWNA : SW_HIDE);
      }
      break;
    case Property::Bounds: applyBounds(control, hwnd); break;
    case Property::Font:
      if (control.kind() != Kind::Form && control.kind() != Kind::TabSheet) {
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(gdi_.font(control.font())), TRUE);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case Property::Color: InvalidateRect(hwnd, nullptr, TRUE); break;
    case Property::Cursor: break;  // asked for on every WM_SETCURSOR
    case Property::Alignment:
      if (control.kind() == Kind::StaticText) {
        replaceStyle(hwnd, SS_TYPEMASK, staticAlignment(control.alignment()));
      } else if (control.kind() == Kind::Edit) {
        replaceStyle(hwnd, ES_LEFT | ES_CENTER | ES_RIGHT, editAlignment(control.alignment()));
      } else {
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case Property::Items:
    case Property::ItemIndex:
    case Property::Checked:
    case Property::Position: applySelection(control, hwnd); break;
    case Property::ActivePage: showActivePage(); break;
    case Property::LineAppended: appendLine(control, hwnd); break;
    case Property::Style: applyStyle(control, hwnd); break;
    case Property::Closed:
      if (control.kind() == Kind::Form) ShowWindow(window_, SW_HIDE);
      break;
    case Property::Interval:
    case Property::Destroyed: break;
  }
}

void FormWindow::applyCaption(Control& control, HWND hwnd) {
  const std::wstring text = toWide(control.caption());
  switch (control.kind()) {
    case Kind::TabSheet: {
      HWND tabs = handleOf(*static_cast<TabSheet&>(control).pageControl());
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      std::wstring copy = text;
      item.pszText = copy.data();
      SendMessageW(tabs, TCM_SETITEMW, static_cast<WPARAM>(static_cast<TabSheet&>(control).pageIndex()),
                   reinterpret_cast<LPARAM>(&item));
      break;
    }
    case Kind::PageControl:
    case Kind::UpDown:
    case Kind::ComboBox:
    case Kind::Memo: break;
    case Kind::GroupBox:
      if (isGroupRule(control)) break;
      SetWindowTextW(hwnd, text.c_str());
      break;
    case Kind::Edit:
      // Setting the same text again would move the caret of a user who is typing.
      if (windowText(hwnd) != text) SetWindowTextW(hwnd, text.c_str());
      break;
    default:
      SetWindowTextW(hwnd, text.c_str());
      if (control.kind() == Kind::Panel) InvalidateRect(hwnd, nullptr, TRUE);
      break;
  }
}

void FormWindow::applyFormBounds() {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const SIZE outer = outerSize(style, form_.clientWidth(), form_.clientHeight());
  if (IsIconic(window_)) {
    // A minimised window keeps its restored place in the placement; the form's position is that
    // one (workspace coordinates equal screen coordinates unless a task bar sits left or top).
    // The system pulls a restored place that lies off every monitor back onto one; only a window
    // that is not minimised goes wherever it is told.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window_, &placement);
    placement.rcNormalPosition = RECT{form_.left(), form_.top(), form_.left() + outer.cx, form_.top() + outer.cy};
    SetWindowPlacement(window_, &placement);
    return;
  }
  RECT now{};
  GetWindowRect(window_, &now);
  if (now.left == form_.left() && now.top == form_.top() && now.right - now.left == outer.cx &&
      now.bottom - now.top == outer.cy) {
    return;
  }
  SetWindowPos(window_, nullptr, form_.left(), form_.top(), outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::applyBounds(Control& control, HWND hwnd) {
  if (control.kind() == Kind::Form) {
    applyFormBounds();
    return;
  }
  int height = control.height();
  if (control.kind() == Kind::ComboBox) {
    // The field keeps the design height; the window below it is the room of the opened list.
    const auto field = static_cast<int>(SendMessageW(hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    const int frame = 6;  // the field's border and margin above and below the text
    if (field > 0 && field + frame != control.height() && control.height() > frame) {
      SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), control.height() - frame);
    }
    height += kComboListRows * control.height();
  }
  SetWindowPos(hwnd, nullptr, control.left(), control.top(), control.width(), height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::applyStyle(Control& control, HWND hwnd) {
  switch (control.kind()) {
    case Kind::Form: applyFormStyle(); break;
    case Kind::Panel: InvalidateRect(hwnd, nullptr, TRUE); break;
    case Kind::Edit:
      SendMessageW(hwnd, EM_SETREADONLY, static_cast<Edit&>(control).readOnly(), 0);
      replaceStyle(hwnd, ES_NUMBER, static_cast<Edit&>(control).numbersOnly() ? ES_NUMBER : 0);
      break;
    case Kind::Memo: {
      auto& memo = static_cast<Memo&>(control);
      replaceStyle(hwnd, WS_HSCROLL | WS_VSCROLL, scrollBarStyle(memo.scrollBars()));
      SendMessageW(hwnd, EM_SETREADONLY, memo.readOnly(), 0);
      break;
    }
    default: break;
  }
}

void FormWindow::applyFormStyle() {
  const DWORD wanted = formStyle(form_);
  const auto old = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD keep = old & (WS_VISIBLE | WS_MINIMIZE | WS_DISABLED);
  if ((old & ~(WS_VISIBLE | WS_MINIMIZE | WS_DISABLED)) != wanted) {
    SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(wanted | keep));
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    applyFormBounds();
  }
  if (!shown_) return;
  const bool minimized = form_.windowState() == WindowState::Minimized;
  if (minimized && !IsIconic(window_)) ShowWindow(window_, SW_MINIMIZE);
  if (!minimized && IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
}

void FormWindow::applySelection(Control& control, HWND hwnd) {
  switch (control.kind()) {
    case Kind::ComboBox: {
      auto& combo = static_cast<ComboBox&>(control);
      const auto count = static_cast<std::size_t>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0));
      bool same = count == combo.items().size();
      for (std::size_t i = 0; same && i < count; ++i) {
        const auto length = SendMessageW(hwnd, CB_GETLBTEXTLEN, i, 0);
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        SendMessageW(hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        same = text == toWide(combo.items()[i]);
      }
      if (!same) {
        SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : combo.items()) {
          SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(item).c_str()));
        }
      }
      SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(combo.itemIndex()), 0);
      break;
    }
    case Kind::CheckBox:
      SendMessageW(hwnd, BM_SETCHECK, static_cast<CheckBox&>(control).checked() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case Kind::UpDown: {
      auto& upDown = static_cast<UpDown&>(control);
      SendMessageW(hwnd, UDM_SETRANGE32, static_cast<WPARAM>(upDown.min()), upDown.max());
      SendMessageW(hwnd, UDM_SETPOS32, 0, upDown.position());
      break;
    }
    default: break;
  }
}

void FormWindow::appendLine(Control& control, HWND hwnd) {
  const auto& lines = static_cast<Memo&>(control).lines();
  if (lines.empty()) return;
  const std::wstring line = (lines.size() > 1 ? L"\r\n" : L"") + toEditText(lines.back());
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(hwnd));
  SendMessageW(hwnd, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  // The view drops its oldest lines as the control does.
  const auto keep = static_cast<LRESULT>(static_cast<Memo&>(control).maxLines());
  const LRESULT count = SendMessageW(hwnd, EM_GETLINECOUNT, 0, 0);
  if (keep > 0 && count > keep) {
    const LRESULT cut = SendMessageW(hwnd, EM_LINEINDEX, static_cast<WPARAM>(count - keep), 0);
    SendMessageW(hwnd, EM_SETSEL, 0, cut);
    SendMessageW(hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  }
  // The caret goes to the start of the last line, as a line added to a memo leaves it, so the
  // view follows the end of the log and shows the lines from their start.
  const auto last = SendMessageW(hwnd, EM_GETLINECOUNT, 0, 0) - 1;
  const auto start = SendMessageW(hwnd, EM_LINEINDEX, static_cast<WPARAM>(last), 0);
  SendMessageW(hwnd, EM_SETSEL, static_cast<WPARAM>(start), start);
  SendMessageW(hwnd, EM_SCROLLCARET, 0, 0);
}

void FormWindow::showActivePage() {
  for (Control* control : form_.allControls()) {
    if (control->kind() != Kind::PageControl) continue;
    auto& pages = static_cast<PageControl&>(*control);
    HWND tabs = handleOf(pages);
    if (!tabs) continue;
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(pages.activePageIndex()), 0);
    for (TabSheet* page : pages.pages()) {
      if (HWND hwnd = handleOf(*page)) {
        ShowWindow(hwnd, page->pageIndex() == pages.activePageIndex() ? SW_SHOWNA : SW_HIDE);
      }
    }
  }
}

void FormWindow::invalidateLabelArea(Control& label) {
  auto it = labelParents_.find(&label);
  if (it == labelParents_.end() || !it->second) return;
  // An autosized label may have grown or shrunk: repaint its whole row of the parent.
  RECT area = labelRect(label);
  RECT design{label.left(), label.top(), label.left() + label.width(), label.top() + label.height()};
  UnionRect(&area, &area, &design);
  RECT client{};
  GetClientRect(it->second, &client);
  area.left = client.left;
  area.right = client.right;
  InvalidateRect(it->second, &area, TRUE);
}

}  // namespace ui::win32
