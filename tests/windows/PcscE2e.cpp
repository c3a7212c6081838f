// The end-to-end run of the Windows tool with a PC/SC reader: the program start (runChipreg over
// the real window, timers in real time) with the simulator's stand-in winscard.dll beside this
// executable and no ftd2xx.dll. The stand-in's script (PCSCSIM_SCRIPT) lists the reader from the
// start; a thread timer then puts cards on, pulls the reader, stops and starts the service through
// the stand-in's command export, each step once the window shows the previous one, and measures
// the tool's CPU share while the reader waits without a card and the time from a card's arrival to
// its number on the clipboard.
//
//   chipreg-pcsc-e2e.exe
//
// Prints one line per check and the figures; the exit status is the number of failed checks (99 on
// time-out).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Chipreg.h"
#include "app/Unit1.h"
#include "ui/win32/Text.h"
#include "ui/win32/Win32Backend.h"

namespace {

using ui::win32::toUtf8;

constexpr const char* kReader = "Virtual PCD 00 00";
constexpr DWORD kDeadlineMs = 120000;  // the whole run; each step usually takes well under a second
constexpr DWORD kIdleMs = 10000;       // the CPU share is measured over this long

using CommandFn = int (*)(const char*);

struct Run {
  ui::win32::Win32Backend* backend = nullptr;
  TForm1* form = nullptr;
  CommandFn command = nullptr;
  UINT_PTR timer = 0;
  int step = 0;
  DWORD started = 0;
  DWORD stepStarted = 0;
  ULONGLONG cpuAtStepStart = 0;
  LARGE_INTEGER counterAtStepStart{};
  std::vector<double> latenciesMs;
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

ULONGLONG processCpu100ns() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto value = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return value(kernel) + value(user);
}

double msSinceStepStart() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - gRun.counterAtStepStart.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

void next() {
  ++gRun.step;
  gRun.stepStarted = GetTickCount();
  gRun.cpuAtStepStart = processCpu100ns();
  QueryPerformanceCounter(&gRun.counterAtStepStart);
}

void command(const char* line) { check(gRun.command(line) == 0, std::string("stand-in: ") + line); }

bool logged(const std::string& line) {
  const auto lines = gRun.form->Memo1.lines();
  return std::ranges::find(lines, line) != lines.end();
}

std::string presentCaption() { return std::string(kReader) + " - Gerät vorhanden ..."; }

void CALLBACK scriptTick(HWND, UINT, UINT_PTR, DWORD);

// The script's pace: every 10 ms (the latency's resolution), once at the end of the idle
// measurement so that the script's own work stays out of it.
void every(DWORD ms) {
  if (gRun.timer) KillTimer(nullptr, gRun.timer);
  gRun.timer = SetTimer(nullptr, 0, ms, scriptTick);
}

// One pass of the script, also inside the tool's waits.
void CALLBACK scriptTick(HWND, UINT, UINT_PTR, DWORD) {
  static bool busy = false;
  if (busy) return;
  busy = true;
  TForm1& f = *gRun.form;
  HWND window = gRun.backend->windowOf(f);
  const std::string caption = windowText(window);
  if (GetTickCount() - gRun.started > kDeadlineMs) {
    if (!gRun.timedOut) {
      gRun.timedOut = true;
      std::printf("FAIL time-out in step %d (caption '%s')\n", gRun.step, caption.c_str());
      for (const auto& line : f.Memo1.lines()) std::printf("  log: %s\n", line.c_str());
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    busy = false;
    return;
  }
  switch (gRun.step) {
    case 0:  // the scripted reader is found and named in the caption
      if (caption != presentCaption()) break;
      check(logged(std::string("PC/SC: Leser gefunden: ") + kReader), "the reader found is logged");
      check(textOf(f.Panel2).empty(), "no number before a card");
      next();
      every(kIdleMs);
      break;
    case 1:  // idle with the reader and no card: the CPU share
      if (GetTickCount() - gRun.stepStarted < kIdleMs) break;
      {
        const double share = static_cast<double>(processCpu100ns() - gRun.cpuAtStepStart) / 1.0e4 /
                             msSinceStepStart() * 100.0;
        std::printf("figure: CPU share, reader found, no card: %.2f %% of a core over %.1f s\n", share,
                    msSinceStepStart() / 1000.0);
      }
      every(10);
      next();
      command("card 0 04A1B2C3");
      break;
    case 2:  // the first card: panels, clipboard, entry button without a workbook
      if (textOf(f.Panel2).empty()) break;
      gRun.latenciesMs.push_back(msSinceStepStart());
      check(textOf(f.Panel1) == "04 A1 B2 C3", "Panel1 shows the UID", textOf(f.Panel1));
      check(textOf(f.Panel2) == "3283263748", "Panel2 shows the chip number", textOf(f.Panel2));
      check(clipboardText() == "3283263748", "the chip number is on the clipboard", clipboardText());
      check(textOf(f.Button2) == "Keine Excel Datei ausgewählt", "Button2 asks for a workbook", textOf(f.Button2));
      command("card 0 answer 6A 81");
      next();
      break;
    case 3:  // a card that names no UID: logged, the number stays
      if (!logged("PC/SC: die Karte nennt keine UID")) break;
      check(logged("HEX read  ...  6A 81"), "the answer 6A 81 is logged");
      check(textOf(f.Panel2) == "3283263748", "the earlier number stays", textOf(f.Panel2));
      command("unplug 0");
      next();
      break;
    case 4:  // the reader gone
      if (caption != kCaptionAbsent) break;
      check(logged(std::string("PC/SC: Leser entfernt: ") + kReader), "the reader gone is logged");
      command("remove 0");
      command("reader 0");
      next();
      break;
    case 5:  // back again, then the service stops
      if (caption != presentCaption()) break;
      command("stop");
      next();
      break;
    case 6:
      if (caption != kCaptionAbsent) break;
      check(logged("PC/SC: Dienst beendet (0x8010001E)"), "the service's end is logged");
      command("start");
      next();
      break;
    case 7:  // after the restart a second card
      if (caption != presentCaption()) break;
      next();
      command("card 0 01000000");
      break;
    case 8:
      if (textOf(f.Panel2) != "1") break;
      gRun.latenciesMs.push_back(msSinceStepStart());
      check(clipboardText() == "1", "the second number is on the clipboard", clipboardText());
      check(textOf(f.Panel1) == "01 00 00 00", "Panel1 shows the second UID", textOf(f.Panel1));
      for (double ms : gRun.latenciesMs)
        std::printf("figure: card on the stand-in reader -> number on the clipboard: %.0f ms\n", ms);
      PostMessageW(window, WM_CLOSE, 0, 0);
      next();
      break;
    default: break;
  }
  busy = false;
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ui::win32::Win32Backend backend;
  gRun.backend = &backend;
  RunOptions options;
  options.exePath = self;
  options.started = [](TForm1& form) {
    gRun.form = &form;
    gRun.started = GetTickCount();
    next();
    gRun.step = 0;
    HMODULE standIn = GetModuleHandleW(L"winscard.dll");
    gRun.command = standIn ? reinterpret_cast<CommandFn>(
                                 reinterpret_cast<void*>(GetProcAddress(standIn, "PcscSim_Command")))
                           : nullptr;
    if (!gRun.command) {
      check(false, "the stand-in winscard.dll is loaded (beside the program, WINEDLLOVERRIDES=winscard=n,b)");
      for (const auto& line : form.Memo1.lines()) std::printf("  log: %s\n", line.c_str());
      PostMessageW(gRun.backend->windowOf(form), WM_CLOSE, 0, 0);
      return;
    }
    every(10);
  };
  runChipreg(backend, options);
  check(gRun.step >= 9, "the window closed after the script", "step " + std::to_string(gRun.step));
  if (gRun.timedOut) return 99;
  return gRun.failures;
}
