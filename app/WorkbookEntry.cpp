// The workbook entry: Button1 chooses the workbook, Button2 writes the pending chip number and
// the UID text into the chosen row and column of its first sheet and saves it in place.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/PathShortening.h"
#include "app/Platform.h"
#include "app/Unit1.h"
#include "workbook/ListLookup.h"
#include "workbook/XlsFile.h"

namespace {

constexpr int kPathMarginPx = 10;
constexpr const char* kNothingPending = "KEINE CHIP-NUMMER";

// WorkbookPath is UTF-8; going through u8string keeps it so on Windows too, where a narrow path
// would be read in the ANSI code page.
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whether anything but a folder is at `path`. A symbolic link counts by itself, also when its
// target is gone: the entry then reports that it cannot open the file instead of doing nothing.
bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(fsPath(path), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::string EntryCaption(int row) { return "Nr: " + std::to_string(row) + "  EINTRAGEN"; }

void TForm1::Button1Click() {
  if (!OpenDialog1.execute()) return;
  WorkbookPath = OpenDialog1.fileName();

  // Measured in the window's font, which StaticText1 uses too; the leading blank is not measured.
  const ui::Font windowFont = font();
  const TextWidthFunction measure = [this, &windowFont](std::string_view text) {
    return app_.textWidth(text, windowFont);
  };
  StaticText1.setCaption(" " + ShortenPathToWidth(WorkbookPath, measure,
                                                  StaticText1.width() - kPathMarginPx,
                                                  PathSeparator()));

  if (NextFreeRow) {
    const int next = NextFreeRowOfList();
    if (next > 0) UpDown1.setPosition(std::min(next, kLastRow));
  }

  // Ticks run while the dialog is open, so the number pending now may be newer than at the click.
  if (ChipNumberText.empty()) {
    Button2.setCaption(kNothingPending);
    Button2.setEnabled(false);
  } else {
    Button2.setCaption(EntryCaption(UpDown1.position()));
    Button2.setEnabled(true);
  }
  ApplyListResult(LookUpPendingChip());
}

void TForm1::Button2Click() {
  // A workbook moved or deleted since it was chosen: no message, the button stays as it is.
  if (!fileExists(WorkbookPath)) return;

  int row = UpDown1.position();
  {
    // Any engine error leaves this block and the handler; the objects are released on the way
    // and the atomic save leaves the file as it was, so the user can remove the cause and retry.
    // Nothing here dispatches messages, so row, column and panels cannot change in between.
    workbook::TXLSAdapter adapter(nullptr);
    workbook::TXLSFile xls(&adapter, true);
    xls.Connect();
    xls.OpenFile(WorkbookPath);
    xls.ActiveSheet = 1;
    // With the next free row, the row is found in the file as read under the entry's lock, so
    // entries made elsewhere since the last look count.
    if (NextFreeRow) row = workbook::indexColumn(xls, WorkbookPath, ComboBox1.itemIndex() + 1).nextFreeRow();
    xls.SetCellString(row, ComboBox1.itemIndex() + 1, ChipNumberText, "", "");
    xls.SetCellString(row, ComboBox1.itemIndex() + 2, Panel1.caption(), "", "");
    xls.Save(true, WorkbookPath);
    xls.Disconnect();
  }

  // The up-down keeps its range, so the sheet's last row stays the last row.
  if (NextFreeRow)
    UpDown1.setPosition(std::min(row + 1, kLastRow));
  else if (CheckBox1.checked())
    UpDown1.setPosition(UpDown1.position() + 1);
  Button2.setCaption(kNothingPending);
  Button2.setEnabled(false);
  ChipNumberText.clear();
  Panel1.setCaption("");
  Panel2.setCaption("");
  SetListNotice("", ListNoticeKind::Plain);
}

void TForm1::UpDown1Change() {
  // The button is enabled exactly while a number waits for its entry; its caption names the row
  // the click writes, so it follows every change of the row.
  if (Button2.enabled()) Button2.setCaption(EntryCaption(UpDown1.position()));
}
