// chipreg-xls: does from the shell what the tool does with a workbook, through the same engine.
//   chipreg-xls enter FILE ROW COL NUMBER TEXT   one entry: NUMBER at ROW,COL and TEXT at
//                                                ROW,COL+1 of the first sheet, saved in place
//   chipreg-xls set FILE ROW COL TEXT            one cell of the first sheet, saved in place
//   chipreg-xls dump FILE                        sheets and cells (type, value, XF)
// A failure prints the text the tool would show (with its closing-"." rule) on stderr, exits 1
// and leaves the file as it was.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "workbook/XlsFile.h"

namespace {

const char* kUsage =
    "usage: chipreg-xls enter FILE ROW COL NUMBER TEXT\n"
    "       chipreg-xls set FILE ROW COL TEXT\n"
    "       chipreg-xls dump FILE\n"
    "ROW and COL count from 1 (column A is 1). enter writes NUMBER into ROW,COL and TEXT into\n"
    "ROW,COL+1 of the first sheet and saves the file in place, as one entry of the tool does.\n"
    "A text of decimal digits becomes a number, TRUE/FALSE a boolean, anything else a text.\n";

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

void dump(workbook::TXLSFile& xls) {
  const workbook::XlsWorkbook* wb = xls.workbook();
  static const char* kVisibility[] = {"visible", "hidden", "very hidden"};
  for (std::size_t s = 0; s < wb->sheets().size(); ++s) {
    const workbook::SheetInfo& info = wb->sheets()[s];
    std::cout << "sheet " << s + 1 << " \"" << info.name << "\" " << kindName(info.kind) << ", "
              << (info.visibility < 3 ? kVisibility[info.visibility] : "?") << "\n";
    if (info.kind != workbook::SheetKind::Worksheet) continue;
    for (const workbook::CellInfo& c : wb->cells(s)) {
      using K = workbook::CellInfo::Kind;
      std::cout << "  " << columnName(c.col) << c.row + 1 << "\t";
      switch (c.kind) {
        case K::Number: std::cout << "number\t" << numberText(c.number); break;
        case K::Text: std::cout << "text\t\"" << c.text << "\""; break;
        case K::Boolean: std::cout << "boolean\t" << (c.boolean ? "TRUE" : "FALSE"); break;
        case K::Error: std::cout << "error\t" << static_cast<int>(c.error); break;
        case K::Blank: std::cout << "blank\t"; break;
        case K::Formula: std::cout << "formula\t" << numberText(c.number); break;
      }
      std::cout << "\txf " << c.xf << "\n";
    }
  }
}

int run(const std::vector<std::string>& a) {
  if (a.size() >= 1 && (a[0] == "--help" || a[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  int row = 0, col = 0;
  bool enter = a.size() == 6 && a[0] == "enter";
  bool set = a.size() == 5 && a[0] == "set";
  bool dumping = a.size() == 2 && a[0] == "dump";
  if ((enter || set) && (!parseInt(a[2], row) || !parseInt(a[3], col))) enter = set = false;
  if (!enter && !set && !dumping) {
    std::cerr << kUsage;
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
      dump(xls);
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
    std::cerr << displayText(e.what()) << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
