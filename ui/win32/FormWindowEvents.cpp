// The messages of a form's windows: user actions to the controls' user…() methods, the move loop,
// colours and cursors asked of the parent, and the painting of labels and panels.
#include <windows.h>

#include <commctrl.h>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/win32/FormWindow.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

UINT drawTextFlags(const Label& label) {
  UINT flags = DT_NOPREFIX | DT_EXPANDTABS;
  switch (label.alignment()) {
    case Alignment::Left: flags |= DT_LEFT; break;
    case Alignment::Right: flags |= DT_RIGHT; break;
    case Alignment::Center: flags |= DT_CENTER; break;
  }
  switch (label.layout()) {
    case VerticalAlignment::Top: flags |= DT_TOP; break;
    case VerticalAlignment::Center: flags |= DT_VCENTER | DT_SINGLELINE; break;
    case VerticalAlignment::Bottom: flags |= DT_BOTTOM | DT_SINGLELINE; break;
  }
  return flags;
}

bool contains(const RECT& rect, POINT point) { return PtInRect(&rect, point) != FALSE; }

}  // namespace

LRESULT FormWindow::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* self = controlOf(hwnd);
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  const bool isForm = self == &form_;

  switch (message) {
    case WM_CLOSE:
      if (!isForm) break;
      form_.userClose();  // closes only when the close handler completes
      return 0;
    case WM_ENTERSIZEMOVE:
      if (isForm) form_.userBeginMoveLoop();
      return 0;
    case WM_EXITSIZEMOVE:
      if (isForm) form_.userEndMoveLoop();
      return 0;
    case WM_WINDOWPOSCHANGED:
      // The form keeps the restored position: a minimised window's place is not taken.
      if (isForm && !syncing_ && !IsIconic(hwnd)) {
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        if (rect.left != form_.left() || rect.top != form_.top()) {
          ++syncing_;
          form_.userMoved(rect.left, rect.top);
          --syncing_;
        }
      }
      break;
    case WM_SIZE:
      if (isForm && !syncing_ && shown_) {
        ++syncing_;
        if (wParam == SIZE_MINIMIZED) form_.userSetWindowState(WindowState::Minimized);
        if (wParam == SIZE_RESTORED) form_.userSetWindowState(WindowState::Normal);
        --syncing_;
      }
      break;
    case WM_COMMAND: return onCommand(wParam, lParam);
    case WM_NOTIFY: return onNotify(hwnd, message, wParam, lParam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (HBRUSH brush = onControlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_SETCURSOR:
      if (onSetCursor(hwnd, reinterpret_cast<HWND>(wParam))) return TRUE;
      if (!isForm) return FALSE;  // the child under the mouse sets its own
      break;
    case WM_ERASEBKGND: {
      if (self->kind() == Kind::Panel) return 1;  // painted whole in WM_PAINT
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, gdi_.brush(self->color()));
      return 1;
    }
    case WM_PAINT: {
      if (self->kind() == Kind::Panel) {
        paintPanel(hwnd);
        return 0;
      }
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(hwnd, &paint);
      paintLabels(*self, dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
      pressedLabel_ = labelAt(*self, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      if (pressedLabel_) SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      Control* pressed = pressedLabel_;
      pressedLabel_ = nullptr;
      if (GetCapture() == hwnd) ReleaseCapture();
      // A click is a press and a release on the same label.
      const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (pressed && labelAt(*self, point) == pressed) static_cast<Label*>(pressed)->userClick();
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT FormWindow::onCommand(WPARAM wParam, LPARAM lParam) {
  Control* control = controlOf(reinterpret_cast<HWND>(lParam));
  if (!control) return 0;
  const std::shared_ptr<bool> alive = alive_;
  const WORD code = HIWORD(wParam);
  switch (control->kind()) {
    case Kind::Button:
      if (code == BN_CLICKED) static_cast<Button*>(control)->userClick();
      break;
    case Kind::Edit: {
      auto* edit = static_cast<Edit*>(control);
      // EN_CHANGE also follows the mirror's own SetWindowTextW; only the user's typing counts.
      if (code == EN_CHANGE && !syncing_) {
        edit->userSetText(toUtf8(windowText(reinterpret_cast<HWND>(lParam))));
        resync(*control, Property::Caption, alive);
      } else if (code == EN_KILLFOCUS) {
        edit->userFinishEditing();
      }
      break;
    }
    case Kind::CheckBox:
      if (code == BN_CLICKED) {
        static_cast<CheckBox*>(control)->userToggle();
        resync(*control, Property::Checked, alive);
      }
      break;
    case Kind::ComboBox:
      if (code == CBN_SELCHANGE) {
        const auto index = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0));
        static_cast<ComboBox*>(control)->userSelect(index);
        resync(*control, Property::ItemIndex, alive);
      }
      break;
    default: break;
  }
  return 0;
}

LRESULT FormWindow::onNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  Control* control = controlOf(header->hwndFrom);
  if (!control) return DefWindowProcW(hwnd, message, wParam, lParam);
  const std::shared_ptr<bool> alive = alive_;
  if (control->kind() == Kind::PageControl && header->code == TCN_SELCHANGE) {
    const auto index = static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
    static_cast<PageControl*>(control)->userSelectPage(index);
    if (*alive) showActivePage();  // also puts the tab back when the control refused the switch
    return 0;
  }
  if (control->kind() == Kind::UpDown && header->code == UDN_DELTAPOS) {
    const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
    if (change->iDelta != 0) static_cast<UpDown*>(control)->userStep(change->iDelta > 0 ? 1 : -1);
    resync(*control, Property::Position, alive);
    return TRUE;  // the control's own position stays as the mirror sets it
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void FormWindow::resync(Control& control, Property what, const std::shared_ptr<bool>& alive) {
  if (!*alive || !handles_.contains(&control)) return;
  ++syncing_;
  apply(control, what);
  --syncing_;
}

HBRUSH FormWindow::onControlColor(HDC dc, HWND child) {
  Control* control = controlOf(child);
  if (!control) return nullptr;
  const Font& font = control->font();
  SetTextColor(dc, control->enabled() ? colorRef(font.color) : GetSysColor(COLOR_GRAYTEXT));
  SetBkColor(dc, colorRef(control->color()));
  SetBkMode(dc, OPAQUE);
  return gdi_.brush(control->color());
}

bool FormWindow::onSetCursor(HWND hwnd, HWND under) {
  Control* target = nullptr;
  if (under == hwnd) {
    // Over the window itself: a label there, or the window's own cursor.
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(hwnd, &point);
    target = labelAt(*controlOf(hwnd), point);
    if (!target) {
      Control* self = controlOf(hwnd);
      if (self->kind() == Kind::TabSheet || self == &form_) {
        SetCursor(LoadCursorW(nullptr, self->cursor() == Cursor::HandPoint ? IDC_HAND : IDC_ARROW));
        return true;
      }
    }
  } else {
    target = controlOf(under);
  }
  if (!target || target->cursor() != Cursor::HandPoint) return false;
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return true;
}

// --- Painting ------------------------------------------------------------------------------------

RECT FormWindow::labelRect(const Control& control) {
  const auto& label = static_cast<const Label&>(control);
  RECT rect{label.left(), label.top(), label.left() + label.width(), label.top() + label.height()};
  if (!label.autoSize()) return rect;
  HDC dc = GetDC(window_);
  HGDIOBJ old = SelectObject(dc, gdi_.font(label.font()));
  const std::wstring text = toWide(label.caption());
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  if (label.alignment() == Alignment::Right) {
    rect.left = rect.right - size.cx;
  } else {
    rect.right = rect.left + size.cx;
  }
  return rect;
}

void FormWindow::paintLabels(Control& container, HDC dc) {
  const int saved = SaveDC(dc);
  for (Control* child : container.children()) {
    if (child->kind() != Kind::Label || !child->visible()) continue;
    auto& label = static_cast<Label&>(*child);
    RECT rect = labelRect(label);
    if (label.transparent()) {
      SetBkMode(dc, TRANSPARENT);
    } else {
      FillRect(dc, &rect, gdi_.brush(label.color()));
      SetBkMode(dc, TRANSPARENT);
    }
    SelectObject(dc, gdi_.font(label.font()));
    SetTextColor(dc, label.enabled() ? colorRef(label.font().color) : GetSysColor(COLOR_GRAYTEXT));
    const std::wstring text = toWide(label.caption());
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, drawTextFlags(label));
  }
  RestoreDC(dc, saved);
}

void FormWindow::paintPanel(HWND hwnd) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  auto& panel = static_cast<Panel&>(*controlOf(hwnd));
  RECT rect{};
  GetClientRect(hwnd, &rect);
  // Colours come from the parent, as a static control gets them.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  FillRect(dc, &rect, brush ? brush : gdi_.brush(panel.color()));
  // Outer bevel first, then the inner one inside it, one pixel each.
  for (Bevel bevel : {panel.bevelOuter(), panel.bevelInner()}) {
    if (bevel == Bevel::None) continue;
    DrawEdge(dc, &rect, bevel == Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  }
  const int saved = SaveDC(dc);
  SelectObject(dc, gdi_.font(panel.font()));
  SetBkMode(dc, TRANSPARENT);
  UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  flags |= panel.alignment() == Alignment::Left ? DT_LEFT : panel.alignment() == Alignment::Right ? DT_RIGHT : DT_CENTER;
  const std::wstring text = toWide(panel.caption());
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
  RestoreDC(dc, saved);
  EndPaint(hwnd, &paint);
}

Control* FormWindow::labelAt(Control& container, POINT point) {
  // The label painted last is the one on top.
  const auto& children = container.children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Control* child = *it;
    if (child->kind() == Kind::Label && child->visible() && contains(labelRect(*child), point)) return child;
  }
  return nullptr;
}

}  // namespace ui::win32
