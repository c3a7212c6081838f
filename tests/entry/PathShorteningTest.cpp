// Path shortening with a fixed-width test font: every character is one pixel wide, so a limit is
// a character count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PathShortening.h"

namespace {

int onePixelPerChar(std::string_view text) { return static_cast<int>(text.size()); }

struct ShortenCase {
  const char* name;
  const char* path;
  char separator;
  int limit;
  const char* shown;
};

// Failing rows are named by their case.
void PrintTo(const ShortenCase& c, std::ostream* os) { *os << c.name; }

class ShortenTest : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenTest, ShowsTheFirstStepThatFits) {
  const ShortenCase& c = GetParam();
  EXPECT_EQ(ShortenPathToWidth(c.path, onePixelPerChar, c.limit, c.separator), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShortenTest,
    ::testing::Values(
        // C:\a\b\c\name.xls is 17 wide; its first two steps are wider than the path itself.
        ShortenCase{"FitsInFull", R"(C:\a\b\c\name.xls)", '\\', 17, R"(C:\a\b\c\name.xls)"},
        ShortenCase{"SkipsStepsThatAreStillTooWide", R"(C:\a\b\c\name.xls)", '\\', 16,
                    R"(C:\...\name.xls)"},
        ShortenCase{"FirstStep", R"(C:\Users\anna\Listen\chips.xls)", '\\', 29,
                    R"(C:\...\anna\Listen\chips.xls)"},
        ShortenCase{"LastFolderStep", R"(C:\Users\anna\Listen\chips.xls)", '\\', 22,
                    R"(C:\...\chips.xls)"},
        ShortenCase{"DriveGoesWithTheRoot", R"(C:\Users\anna\Listen\chips.xls)", '\\', 13,
                    R"(...\chips.xls)"},
        ShortenCase{"NeverFitsLeavesTheName", R"(C:\Users\anna\Listen\chips.xls)", '\\', 3,
                    "chips.xls"},
        ShortenCase{"FileInDriveRoot", R"(C:\chips.xls)", '\\', 9, "chips.xls"},
        ShortenCase{"ServerShare", R"(\\server\share\list.xls)", '\\', 22,
                    R"(\...\share\list.xls)"},
        ShortenCase{"ServerShareNameOnly", R"(\\server\share\list.xls)", '\\', 8, "list.xls"},
        ShortenCase{"NameAlone", "chips.xls", '\\', 1, "chips.xls"},
        ShortenCase{"LinuxFirstStep", "/home/anna/listen/chips.xls", '/', 26,
                    "/.../anna/listen/chips.xls"},
        ShortenCase{"LinuxLastFolderStep", "/home/anna/listen/chips.xls", '/', 20,
                    "/.../chips.xls"},
        ShortenCase{"LinuxRootGoes", "/home/anna/listen/chips.xls", '/', 13, ".../chips.xls"},
        ShortenCase{"LinuxNeverFits", "/home/anna/listen/chips.xls", '/', 12, "chips.xls"},
        ShortenCase{"LinuxFileInRoot", "/chips.xls", '/', 9, "chips.xls"},
        // A hidden folder is a folder like any other: the dot is no marker, and the text never
        // claims the file lies in the root.
        ShortenCase{"LinuxHiddenFolderFirst", "/.a/chips.xls", '/', 12, "chips.xls"},
        // "c:" is a folder name on Linux, not a drive.
        ShortenCase{"LinuxColonIsNoDrive", "c:/dd/e/chips.xls", '/', 16, ".../e/chips.xls"},
        // Backslashes are ordinary characters in Linux names.
        ShortenCase{"LinuxBackslashIsNoSeparator", R"(/data/a\b\chips.xls)", '/', 13,
                    R"(a\b\chips.xls)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every text tried, in order, for the path the steps are usually shown with; a limit of 0 lets
// none fit.
TEST(ShortenSteps, TriesEachStepInTurn) {
  for (const auto& [separator, path, steps] :
       std::vector<std::tuple<char, std::string, std::vector<std::string>>>{
           {'\\', R"(C:\a\b\c\name.xls)",
            {R"(C:\a\b\c\name.xls)", R"(C:\...\b\c\name.xls)", R"(C:\...\c\name.xls)",
             R"(C:\...\name.xls)", R"(...\name.xls)"}},
           {'/', "/a/b/c/name.xls",
            {"/a/b/c/name.xls", "/.../b/c/name.xls", "/.../c/name.xls", "/.../name.xls",
             ".../name.xls"}}}) {
    SCOPED_TRACE(path);
    std::vector<std::string> tried;
    const std::string shown = ShortenPathToWidth(
        path,
        [&tried](std::string_view text) {
          tried.emplace_back(text);
          return static_cast<int>(text.size());
        },
        0, separator);
    EXPECT_EQ(tried, steps);
    EXPECT_EQ(shown, "name.xls");
  }
}

}  // namespace
