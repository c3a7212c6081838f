// The text conversions between the framework's UTF-8 and the wide-character API.
#include <gtest/gtest.h>

#include <string>

#include "ui/win32/Text.h"

namespace {

using ui::win32::fileDialogFilter;

// A wide literal with its embedded null characters, without the terminating one.
template <std::size_t N>
std::wstring nulls(const wchar_t (&text)[N]) {
  return std::wstring(text, N - 1);
}

TEST(FileDialogFilter, PairsBecomeNullSeparatedWithADoubleNullEnd) {
  struct Case {
    const char* filter;
    std::wstring expected;
  };
  const Case cases[] = {
      {"Excel (*.xls)|*.xls", nulls(L"Excel (*.xls)\0*.xls\0\0")},
      {"A|*.a|B|*.b;*.c|", nulls(L"A\0*.a\0B\0*.b;*.c\0\0")},
      {"A|*.a|B", nulls(L"A\0*.a\0\0")},  // a description without patterns is dropped
      {"", nulls(L"\0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(fileDialogFilter(c.filter), c.expected);
  }
}

TEST(TextConversion, UmlautsAndLineBreaksSurvive) {
  const std::string text = "Gerät vorhanden ... äöüß €";
  EXPECT_EQ(ui::win32::toUtf8(ui::win32::toWide(text)), text);
  EXPECT_EQ(ui::win32::toWide("Gerät"), L"Ger\u00e4t");
  EXPECT_EQ(ui::win32::toEditText("a\nb\r\nc"), L"a\r\nb\r\nc");
}

TEST(SystemErrorText, NamesTheCodeWithoutATrailingLineBreak) {
  const std::string text = ui::win32::systemErrorText(5);  // ERROR_ACCESS_DENIED
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
}

}  // namespace
