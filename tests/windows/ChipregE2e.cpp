// The end-to-end run of the Windows tool under its real window: the program start of chipreg.exe
// (runChipreg over the Win32 backend) with the simulator's ftd2xx.dll beside this executable and
// a script that keeps one card on the reader. A thread timer plays the user through native
// messages only: it waits for the card, steps the row with the up-down's right arrow, picks the
// workbook in the real file dialog, clicks the entry button and closes the window.
//
//   chipreg-e2e.exe WORKBOOK.xls [SCREENSHOT.bmp [INFO-PAGE-SCREENSHOT.bmp]]
//
// Prints one line per check; the exit status is the number of failed checks (99 on time-out).
// The workbook's cells and the settings file are checked afterwards from outside.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Chipreg.h"
#include "app/Unit1.h"
#include "tests/windows/Screenshot.h"
#include "ui/win32/Text.h"
#include "ui/win32/Win32Backend.h"

namespace {

using ui::win32::toUtf8;
using ui::win32::toWide;

// The card of the simulator script: UID 04 A1 B2 C3, read little-endian.
constexpr const char* kUidText = "04 A1 B2 C3";
constexpr const char* kChipNumber = "3283263748";
constexpr DWORD kDeadlineMs = 90000;

struct Run {
  ui::win32::Win32Backend* backend = nullptr;
  TForm1* form = nullptr;
  std::wstring workbook;
  std::wstring screenshot;
  std::wstring infoScreenshot;
  int step = 0;
  DWORD stepStarted = 0;
  DWORD started = 0;
  int failures = 0;
  bool timedOut = false;
};

Run gRun;

void check(bool ok, const std::string& what, const std::string& detail = {}) {
  std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
  if (!ok) ++gRun.failures;
}

std::string windowText(HWND hwnd) {
  if (!hwnd) return "<no window>";
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return toUtf8(text);
}

std::string textOf(const ui::Control& control) { return windowText(gRun.backend->handleOf(control)); }

std::string clipboardText() {
  if (!OpenClipboard(nullptr)) return "<clipboard busy>";
  std::string text = "<no text>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = toUtf8(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

HWND fileDialog() { return FindWindowW(L"#32770", L"EXCEL Arbeitsmappe auswählen"); }

void next() {
  ++gRun.step;
  gRun.stepStarted = GetTickCount();
}

bool waited(DWORD ms) { return GetTickCount() - gRun.stepStarted >= ms; }

// One pass of the script; runs every 100 ms, also inside the tool's waits and the dialog's loop.
void CALLBACK scriptTick(HWND, UINT, UINT_PTR, DWORD) {
  static bool busy = false;  // a pass that sends messages may be re-entered by its own timer
  if (busy) return;
  busy = true;
  TForm1& f = *gRun.form;
  HWND window = gRun.backend->windowOf(f);
  if (GetTickCount() - gRun.started > kDeadlineMs) {
    if (!gRun.timedOut) {
      gRun.timedOut = true;
      std::printf("FAIL time-out in step %d\n", gRun.step);
      if (HWND dialog = fileDialog()) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    busy = false;
    return;
  }
  switch (gRun.step) {
    case 0:  // the first accepted answer: panels, clipboard, button without a workbook
      if (textOf(f.Panel2).empty()) break;
      check(windowText(window) == kCaptionPresent, "caption reports the adapter", windowText(window));
      check(textOf(f.Panel1) == kUidText, "Panel1 shows the UID", textOf(f.Panel1));
      check(textOf(f.Panel2) == kChipNumber, "Panel2 shows the chip number", textOf(f.Panel2));
      check(clipboardText() == kChipNumber, "the chip number is on the clipboard", clipboardText());
      check(textOf(f.Button2) == "Keine Excel Datei ausgewählt", "Button2 asks for a workbook", textOf(f.Button2));
      check(!IsWindowEnabled(gRun.backend->handleOf(f.Button2)), "Button2 stays disabled");
      check(f.Label8.caption() == "Version: 1.0.1.134 - Windows 64Bit", "version line from the resource",
            f.Label8.caption());
      next();
      break;
    case 1: {  // the up-down's right arrow: row 2
      HWND arrows = gRun.backend->handleOf(f.UpDown1);
      RECT rect{};
      GetClientRect(arrows, &rect);
      const LPARAM right = MAKELPARAM(rect.right - rect.right / 4, rect.bottom / 2);
      SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, right);
      SendMessageW(arrows, WM_LBUTTONUP, 0, right);
      check(textOf(f.Edit1) == "2", "the right arrow steps the row", textOf(f.Edit1));
      next();
      break;
    }
    case 2:  // Button1 opens the file dialog
      PostMessageW(gRun.backend->handleOf(f.Button1), BM_CLICK, 0, 0);
      next();
      break;
    case 3: {  // the user types the workbook's path and confirms
      HWND dialog = fileDialog();
      if (!dialog) {
        if (waited(15000)) {
          check(false, "the file dialog opens with its title");
          next();
          next();
        }
        break;
      }
      HWND name = GetDlgItem(dialog, 0x47C);  // cmb13: the file name box of the Explorer dialog
      if (!name) name = GetDlgItem(dialog, 0x480);  // edt1: the older layout
      check(name != nullptr, "the file dialog has a file name box");
      SetWindowTextW(name, gRun.workbook.c_str());
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
      next();
      break;
    }
    case 4: {  // back in the window: path shown, entry offered for row 2
      if (fileDialog() || textOf(f.StaticText1).empty()) {
        if (waited(15000)) {
          check(false, "the file dialog returns the path", textOf(f.StaticText1));
          next();
        }
        break;
      }
      const std::string shown = textOf(f.StaticText1);
      const std::string name = toUtf8(gRun.workbook.substr(gRun.workbook.find_last_of(L"\\/") + 1));
      check(shown.front() == ' ' && shown.ends_with(name), "StaticText1 shows the chosen workbook", shown);
      check(toWide(f.WorkbookPath) == gRun.workbook, "WorkbookPath is the dialog's path", f.WorkbookPath);
      check(textOf(f.Button2) == "Nr: 2  EINTRAGEN", "Button2 offers the entry", textOf(f.Button2));
      check(IsWindowEnabled(gRun.backend->handleOf(f.Button2)) != FALSE, "Button2 is enabled");
      if (!gRun.screenshot.empty()) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        check(SaveWindowBitmap(window, gRun.screenshot), "screenshot saved");
      }
      if (!gRun.infoScreenshot.empty()) {
        // The info page through its tab, as a click on it reports the choice.
        HWND tabs = gRun.backend->handleOf(f.PageControl1);
        auto choose = [&](int index) {
          SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
          NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
          SendMessageW(window, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
          RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        };
        choose(2);
        check(f.PageControl1.activePageIndex() == 2, "the tab shows the info page");
        check(SaveWindowBitmap(window, gRun.infoScreenshot), "info page screenshot saved");
        choose(0);
      }
      next();
      break;
    }
    case 5:  // the entry
      PostMessageW(gRun.backend->handleOf(f.Button2), BM_CLICK, 0, 0);
      next();
      break;
    case 6:  // the row advanced; the entry is in the file (checked from outside)
      if (textOf(f.Edit1) != "3") {
        if (waited(10000)) {
          check(false, "the entry advances the row", textOf(f.Edit1));
          next();
        }
        break;
      }
      check(true, "the entry advances the row");
      next();
      break;
    case 7:  // close: the settings file is written
      PostMessageW(window, WM_CLOSE, 0, 0);
      next();
      break;
    default: break;
  }
  busy = false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chipreg-e2e WORKBOOK.xls [SCREENSHOT.bmp]\n");
    return 2;
  }
  gRun.workbook = argv[1];
  if (argc > 2) gRun.screenshot = argv[2];
  if (argc > 3) gRun.infoScreenshot = argv[3];

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ui::win32::Win32Backend backend;
  gRun.backend = &backend;
  RunOptions options;
  options.exePath = self;
  options.started = [](TForm1& form) {
    gRun.form = &form;
    gRun.started = GetTickCount();
    gRun.stepStarted = gRun.started;
    SetTimer(nullptr, 0, 100, scriptTick);
  };
  runChipreg(backend, options);
  check(gRun.step >= 8, "the window closed after the script", "step " + std::to_string(gRun.step));
  if (gRun.timedOut) return 99;
  return gRun.failures;
}
