// The notice line of the "Daten" page: when a chip is published and a workbook is chosen, its
// number is looked up in the chip column (ComboBox1) of the workbook's first sheet, and the line
// says whether the list already holds it (in red) or not. A chip the tool cannot enter (a UID that
// is not 4 bytes long) is named there too. The look-up only reads the workbook; a cache keeps it
// cheap while the file is unchanged. Nothing here writes to the log or changes the entry button.
#include <charconv>
#include <exception>
#include <string>

#include "app/Unit1.h"
#include "reader/DSSPI.h"

namespace {

ui::Font noticeFont(ui::Color color, bool bold) {
  ui::Font f;
  f.family = "Tahoma";
  f.height = 13;
  f.bold = bold;
  f.color = color;
  return f;
}

std::string rowsText(const std::vector<int>& rows) {
  std::string text = rows.size() == 1 ? "Zeile " : "Zeilen ";
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? ", " : "") + std::to_string(rows[i]);
  return text;
}

}  // namespace

std::string ListNoticeText(const std::string& chipNumber, const std::vector<int>& rows) {
  if (rows.empty()) return "Chip " + chipNumber + " ist neu in der Liste";
  return "Chip " + chipNumber + " steht bereits in " + rowsText(rows);
}

std::string UnsupportedUidText(const std::vector<std::uint8_t>& uid) {
  std::string hex;
  for (const std::uint8_t b : uid) hex += (hex.empty() ? "" : " ") + reader::ByteToHex(b);
  return "Chip mit " + std::to_string(uid.size()) + "-Byte-UID " + hex + " wird nicht unterstützt";
}

void TForm1::SetListNotice(const std::string& text, ListNoticeKind kind) {
  Label40.setCaption(text);
  Label40.setFont(noticeFont(kind == ListNoticeKind::Plain ? ui::colors::kWindowText : ui::colors::kRed,
                             kind != ListNoticeKind::Plain));
}

std::optional<std::vector<int>> TForm1::LookUpPendingChip() {
  std::uint64_t number = 0;
  const std::string& text = ChipNumberText;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (WorkbookPath.empty() || text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    SetListNotice("", ListNoticeKind::Plain);
    return std::nullopt;
  }
  try {
    std::vector<int> rows = ListIndexCache.index(WorkbookPath, ComboBox1.itemIndex() + 1)->rowsOf(number);
    SetListNotice(ListNoticeText(text, rows), rows.empty() ? ListNoticeKind::Plain : ListNoticeKind::Warning);
    return rows;
  } catch (const std::exception& e) {
    // The entry itself reports what is wrong with the workbook; the notice only says that the
    // list could not be looked at.
    SetListNotice("Liste nicht lesbar: " + std::string(e.what()), ListNoticeKind::Warning);
    return std::nullopt;
  }
}

void TForm1::ApplyListResult(const std::optional<std::vector<int>>& rows) {
  if (!SkipDuplicates || !rows || rows->empty()) return;
  Button2.setCaption("Schon in der Liste: " + rowsText(*rows));
  Button2.setEnabled(false);
}

int TForm1::NextFreeRowOfList() {
  if (WorkbookPath.empty()) return 0;
  try {
    return ListIndexCache.index(WorkbookPath, ComboBox1.itemIndex() + 1)->nextFreeRow();
  } catch (const std::exception&) {
    return 0;
  }
}

void TForm1::AutoEnterIfDue(const std::optional<std::vector<int>>& rows) {
  if (!AutoEnter || AutoEntryRunning || !Button2.enabled() || !rows || !rows->empty()) return;
  if (AutoEnteredChip == ChipNumberText) return;
  AutoEnteredChip = ChipNumberText;
  // Exactly the click's path; its error box (modal where the window is real) is shown before
  // runHandler returns, and ticks that run meanwhile start no entry.
  AutoEntryRunning = true;
  app_.runHandler([this] { Button2Click(); });
  AutoEntryRunning = false;
}
