#include "workbook/xlsx/FormulaShift.h"

#include <cctype>

#include "workbook/xlsx/CellRef.h"
#include "workbook/xlsx/XlsxWorkbook.h"

namespace workbook::xlsx {

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' || static_cast<unsigned char>(c) >= 0x80; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One part of a reference: "$A", "B", "$12", "7" at `i`; moves it unless it carries "$".
struct Part {
  bool absolute = false;
  std::int64_t value = 0;  // column or row, from 0
  std::size_t end = 0;
};

std::optional<Part> letters(std::string_view s, std::size_t i) {
  Part p;
  if (i < s.size() && s[i] == '$') p.absolute = true, ++i;
  const std::size_t start = i;
  std::int64_t col = 0;
  while (i < s.size() && isLetter(s[i]) && i - start < 3) col = col * 26 + ((s[i++] | 0x20) - 'a' + 1);
  if (i == start || (i < s.size() && isLetter(s[i]))) return std::nullopt;
  p.value = col - 1;
  p.end = i;
  return p;
}

std::optional<Part> digits(std::string_view s, std::size_t i) {
  Part p;
  if (i < s.size() && s[i] == '$') p.absolute = true, ++i;
  const std::size_t start = i;
  std::int64_t row = 0;
  while (i < s.size() && isDigit(s[i]) && i - start < 7) row = row * 10 + (s[i++] - '0');
  if (i == start || row == 0 || (i < s.size() && isDigit(s[i]))) return std::nullopt;
  p.value = row - 1;
  p.end = i;
  return p;
}

std::string moved(const Part& p, std::int64_t by, bool column, bool& ref) {
  const std::int64_t v = p.absolute ? p.value : p.value + by;
  const std::int64_t limit = column ? kMaxColumns : kMaxRows;
  if (v < 0 || v >= limit) ref = true;
  const std::string text = column ? columnLetters(static_cast<std::uint32_t>(v < 0 ? 0 : v)) : std::to_string(v + 1);
  return (p.absolute ? "$" : "") + text;
}

}  // namespace

std::string shiftFormula(std::string_view s, std::int64_t rows, std::int64_t cols) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {  // a text or a quoted sheet name, doubled quotes inside
      std::size_t j = i + 1;
      while (j < s.size() && !(s[j] == c && (j + 1 >= s.size() || s[j + 1] != c))) j += s[j] == c ? 2 : 1;
      out.append(s.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (c == '[') {  // structured or external reference, possibly nested
      int level = 0;
      std::size_t j = i;
      for (; j < s.size(); ++j) {
        if (s[j] == '[') ++level;
        if (s[j] == ']' && --level == 0) break;
      }
      out.append(s.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    const bool tokenStart = i == 0 || !isNameChar(s[i - 1]);
    if (tokenStart && (c == '$' || isLetter(c) || isDigit(c))) {
      std::size_t end = i;
      while (end < s.size() && (isNameChar(s[end]) || s[end] == '$')) ++end;
      const bool followedByCall = end < s.size() && (s[end] == '(' || s[end] == '!');
      bool ref = false;
      std::string replacement;
      bool handled = false;
      if (!followedByCall) {
        // A1, $A$1: column letters then row digits, the whole token.
        if (auto col = letters(s, i)) {
          if (auto row = digits(s, col->end); row && row->end == end) {
            replacement = moved(*col, cols, true, ref) + moved(*row, rows, false, ref);
            handled = true;
          } else if (col->end == end && ((end < s.size() && s[end] == ':') || (i > 0 && s[i - 1] == ':'))) {
            replacement = moved(*col, cols, true, ref);  // a whole column, A:C
            handled = true;
          }
        } else if (auto row = digits(s, i); row && row->end == end && ((end < s.size() && s[end] == ':') || (i > 0 && s[i - 1] == ':'))) {
          replacement = moved(*row, rows, false, ref);  // a whole row, 3:5
          handled = true;
        }
      }
      out.append(handled ? (ref ? std::string("#REF!") : replacement) : std::string(s.substr(i, end - i)));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace workbook::xlsx
