// Where the window opens when its stored place lies on no screen: the stored position is kept
// while the window rectangle (624 x 311 at that place) meets any screen's work area, otherwise it
// goes to 80, 50 from the primary work area's corner; the close writes back where it really was.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "Form1Harness.h"
#include "app/IniFile.h"

namespace {

// The primary screen of 1920 x 1080 with a task bar of 40 pixels at the bottom.
const ui::Rect kPrimary{0, 0, 1920, 1040};
// A second monitor left of the primary one.
const ui::Rect kLeftMonitor{-1280, 0, 1280, 984};

struct PlacementCase {
  const char* name;
  std::vector<ui::Rect> screens;  // work areas, the primary first
  const char* stored;             // the WINDOW section's keys
  int left, top;                  // where the window opens
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class WindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacement, OpensOnAScreenAndStoresWhereItWas) {
  const PlacementCase& c = GetParam();
  Form1Harness h;
  h.backend.setScreenWorkAreas(c.screens);
  writeFile(h.settingsFile(), std::string("[WINDOW]\n") + c.stored);
  TForm1& form = h.create();
  EXPECT_EQ(form.left(), c.left);
  EXPECT_EQ(form.top(), c.top);

  ASSERT_TRUE(form.close());
  const IniFile ini(h.settingsFile());
  EXPECT_EQ(ini.readInteger("WINDOW", "Left", INT_MIN), c.left);
  EXPECT_EQ(ini.readInteger("WINDOW", "Top", INT_MIN), c.top);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, WindowPlacement,
    ::testing::Values(
        PlacementCase{"OnScreen", {kPrimary}, "Left=300\nTop=200\n", 300, 200},
        PlacementCase{"NoFileKeyGivesTheDefault", {kPrimary}, "", 80, 50},
        PlacementCase{"PartlyOnScreen", {kPrimary}, "Left=-600\nTop=1000\n", -600, 1000},
        PlacementCase{"OneColumnOnScreen", {kPrimary}, "Left=-623\nTop=50\n", -623, 50},
        PlacementCase{"EdgeTouchingTheScreen", {kPrimary}, "Left=-624\nTop=50\n", 80, 50},
        PlacementCase{"FullyOffToTheLeft", {kPrimary}, "Left=-1200\nTop=50\n", 80, 50},
        PlacementCase{"BelowTheScreen", {kPrimary}, "Left=100\nTop=1200\n", 80, 50},
        PlacementCase{"OnlyOnTheTaskBar", {kPrimary}, "Left=100\nTop=1045\n", 80, 50},
        PlacementCase{"SecondMonitorThatExists", {kPrimary, kLeftMonitor}, "Left=-1200\nTop=50\n",
                      -1200, 50},
        PlacementCase{"SecondMonitorThatIsGone", {kPrimary}, "Left=-1200\nTop=-800\n", 80, 50},
        PlacementCase{"PrimaryNotFirstOnTheDesktop",
                      {ui::Rect{1280, 60, 1920, 1020}, ui::Rect{0, 0, 1280, 1024}},
                      "Left=5000\nTop=50\n", 1360, 110},
        PlacementCase{"SmallPrimaryScreen", {ui::Rect{0, 0, 640, 340}}, "Left=-2000\nTop=0\n", 16, 29},
        PlacementCase{"AtTheIntegerLimits", {kPrimary}, "Left=2147483647\nTop=-2147483648\n", 80, 50},
        PlacementCase{"NoScreenNamed", {}, "Left=-5000\nTop=-5000\n", -5000, -5000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
