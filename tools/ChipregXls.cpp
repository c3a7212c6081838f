// chipreg-xls: does from the shell what the tool does with a workbook, through the same engine.
//   chipreg-xls enter FILE ROW COL NUMBER TEXT   one entry: NUMBER at ROW,COL and TEXT at
//                                                ROW,COL+1 of the first sheet, saved in place
//   chipreg-xls set FILE ROW COL TEXT            one cell of the first sheet, saved in place
//   chipreg-xls dump FILE                        sheets and cells (type, value, XF)
//   chipreg-xls find FILE COL NUMBER             the rows of the first sheet whose cell in COL is
//                                                NUMBER (or a text of its digits); exit 1 if
//                                                none, 2 when the file cannot be read
//   chipreg-xls enter --next-row FILE COL NUMBER TEXT
//                                                one entry in the row after the column's last
//                                                non-empty cell, found under the entry lock so
//                                                that entries from elsewhere count; prints the row
// A failure prints the text the tool would show (with its closing-"." rule) on stderr, exits 1
// and leaves the file as it was.
//
// Arguments and output are UTF-8, as the engine's paths and texts are. On Windows the arguments
// are taken as UTF-16 (wmain) and converted, so a path such as C:\Users\Jürgen\Dokumente\… does
// not pass through the ANSI code page; the output goes to a console as UTF-16 (WriteConsoleW) and
// to a file or pipe as UTF-8 with CR LF line ends.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "ui/win32/Text.h"
#endif

#include "workbook/ListLookup.h"
#include "workbook/XlsFile.h"

namespace {

const char* kUsage =
    "usage: chipreg-xls enter FILE ROW COL NUMBER TEXT\n"
    "       chipreg-xls set FILE ROW COL TEXT\n"
    "       chipreg-xls dump FILE\n"
    "       chipreg-xls find FILE COL NUMBER\n"
    "       chipreg-xls enter --next-row FILE COL NUMBER TEXT\n"
    "ROW and COL count from 1 (column A is 1). enter writes NUMBER into ROW,COL and TEXT into\n"
    "ROW,COL+1 of the first sheet and saves the file in place, as one entry of the tool does.\n"
    "A text of decimal digits becomes a number, TRUE/FALSE a boolean, anything else a text.\n"
    "find prints the rows whose cell in COL holds NUMBER (or a text of exactly its digits), one a\n"
    "line, and exits 1 when there is none. enter --next-row writes into the row after the last\n"
    "non-empty cell of COL, found while the workbook is locked for the entry, and prints it.\n";

// The error display's rule: a "." is added unless the text ends in "." or a character below it.
std::string displayText(std::string text) {
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

bool parseInt(const std::string& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string columnName(unsigned col) {
  std::string name;
  for (unsigned c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

std::string numberText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

const char* kindName(workbook::SheetKind k) {
  switch (k) {
    case workbook::SheetKind::Worksheet: return "worksheet";
    case workbook::SheetKind::MacroSheet: return "macro sheet";
    case workbook::SheetKind::Chart: return "chart";
    case workbook::SheetKind::VbaModule: return "VBA module";
    default: return "other";
  }
}

void dump(workbook::TXLSFile& xls, std::ostream& out) {
  const workbook::XlsWorkbook* wb = xls.workbook();
  static const char* kVisibility[] = {"visible", "hidden", "very hidden"};
  for (std::size_t s = 0; s < wb->sheets().size(); ++s) {
    const workbook::SheetInfo& info = wb->sheets()[s];
    out << "sheet " << s + 1 << " \"" << info.name << "\" " << kindName(info.kind) << ", "
        << (info.visibility < 3 ? kVisibility[info.visibility] : "?") << "\n";
    if (info.kind != workbook::SheetKind::Worksheet) continue;
    for (const workbook::CellInfo& c : wb->cells(s)) {
      using K = workbook::CellInfo::Kind;
      out << "  " << columnName(c.col) << c.row + 1 << "\t";
      switch (c.kind) {
        case K::Number: out << "number\t" << numberText(c.number); break;
        case K::Text: out << "text\t\"" << c.text << "\""; break;
        case K::Boolean: out << "boolean\t" << (c.boolean ? "TRUE" : "FALSE"); break;
        case K::Error: out << "error\t" << static_cast<int>(c.error); break;
        case K::Blank: out << "blank\t"; break;
        case K::Formula: out << "formula\t" << numberText(c.number); break;
      }
      out << "\txf " << c.xf << "\n";
    }
  }
}

bool parseNumber(const std::string& s, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

int find(const std::string& file, int col, std::uint64_t number, std::ostream& out, std::ostream& err) {
  try {
    workbook::ListLookup lookup;
    const std::vector<int> rows = lookup.index(file, col)->rowsOf(number);
    for (int r : rows) out << r << "\n";
    return rows.empty() ? 1 : 0;
  } catch (const std::exception& e) {
    err << displayText(e.what()) << "\n";
    return 2;
  }
}

int enterNextRow(const std::string& file, int col, const std::string& number, const std::string& text,
                 std::ostream& out, std::ostream& err) {
  try {
    workbook::TXLSAdapter adapter;
    workbook::TXLSFile xls(&adapter, true);
    xls.Connect();
    xls.OpenFile(file);
    xls.ActiveSheet = 1;
    const int row = workbook::indexColumn(xls, file, col).nextFreeRow();
    xls.SetCellString(row, col, number, "", "");
    xls.SetCellString(row, col + 1, text, "", "");
    xls.Save(true, file);
    xls.Disconnect();
    out << row << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << displayText(e.what()) << "\n";
    return 1;
  }
}

int run(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
  if (a.size() >= 1 && (a[0] == "--help" || a[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  int row = 0, col = 0;
  std::uint64_t number = 0;
  const bool finding = a.size() == 4 && a[0] == "find" && parseInt(a[2], col) && parseNumber(a[3], number);
  const bool nextRow = a.size() == 6 && a[0] == "enter" && a[1] == "--next-row" && parseInt(a[3], col);
  if (finding) return find(a[1], col, number, out, err);
  if (nextRow) return enterNextRow(a[2], col, a[4], a[5], out, err);
  bool enter = a.size() == 6 && a[0] == "enter" && a[1] != "--next-row";
  bool set = a.size() == 5 && a[0] == "set";
  bool dumping = a.size() == 2 && a[0] == "dump";
  if ((enter || set) && (!parseInt(a[2], row) || !parseInt(a[3], col))) enter = set = false;
  if (!enter && !set && !dumping) {
    err << kUsage;
    return 2;
  }
  const std::string& file = a[1];
  try {
    workbook::TXLSAdapter adapter;
    workbook::TXLSFile xls(&adapter, true);
    xls.Connect();
    xls.OpenFile(file);
    xls.ActiveSheet = 1;
    if (dumping) {
      if (const workbook::xlsx::XlsxWorkbook* x = xls.xlsxWorkbook()) {
        workbook::xlsx::dumpXlsx(*x, out);
        return 0;
      }
      dump(xls, out);
      return 0;
    }
    if (enter) {
      xls.SetCellString(row, col, a[4], "", "");
      xls.SetCellString(row, col + 1, a[5], "", "");
    } else {
      xls.SetCellString(row, col, a[4], "", "");
    }
    xls.Save(true, file);
    xls.Disconnect();
    return 0;
  } catch (const std::exception& e) {
    err << displayText(e.what()) << "\n";
    return 1;
  }
}

#ifdef _WIN32
// Writes UTF-8 text to a standard handle: a console gets it as UTF-16, whatever its code page;
// a file or pipe gets the bytes, each "\n" as CR LF like a text-mode stream.
void writeStandard(DWORD which, const std::string& utf8) {
  HANDLE handle = GetStdHandle(which);
  if (utf8.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = ui::win32::toWide(utf8);
    for (std::size_t at = 0; at < wide.size(); at += written) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
      if (!WriteConsoleW(handle, wide.data() + at, chunk, &written, nullptr) || written == 0) return;
    }
    return;
  }
  std::string bytes;
  bytes.reserve(utf8.size() + utf8.size() / 16);
  for (char c : utf8) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  for (std::size_t at = 0; at < bytes.size(); at += written) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
    if (!WriteFile(handle, bytes.data() + at, chunk, &written, nullptr) || written == 0) return;
  }
}
#endif

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ui::win32::toUtf8(argv[i]));
  std::ostringstream out, err;
  const int status = run(args, out, err);
  writeStandard(STD_OUTPUT_HANDLE, out.str());
  writeStandard(STD_ERROR_HANDLE, err.str());
  return status;
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr); }
#endif
