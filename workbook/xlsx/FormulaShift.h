#pragma once
// Moving a formula as Excel does when it is copied: its relative references (A1, B$2, A:A, 3:5)
// move by the given rows and columns, absolute parts ($A) stay, and a reference moved off the
// sheet becomes #REF!. Texts in quotes, quoted sheet names and bracketed parts (structured and
// external references) are left alone; a name followed by "(" is a function, not a reference.
#include <cstdint>
#include <string>
#include <string_view>

namespace workbook::xlsx {

std::string shiftFormula(std::string_view formula, std::int64_t rows, std::int64_t cols);

}  // namespace workbook::xlsx
