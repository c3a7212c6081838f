// The INI file: the integer and boolean reading rules, the layout writes leave, and failed writes.
#include <gtest/gtest.h>

#include <optional>

#include "TempHome.h"
#include "app/IniFile.h"

namespace {

TEST(IniInteger, AcceptsExactlyTheListedForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"100", 100},
      {"  100", 100},
      {"+7", 7},
      {"-1200", -1200},
      {"010", 10},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0x64", 100},
      {"0X64", 100},
      {"$64", 100},
      {"x64", 100},
      {"X6a", 106},
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"-$10", -16},
      {"-0x80000000", INT32_MIN},  // negation wraps in 32 bits
      {"$000000010", 16},          // leading zeros do not count against the 32 bits
      {"$100000000", std::nullopt},
      {"100abc", std::nullopt},
      {"100 ", std::nullopt},
      {"1 00", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"0xG", std::nullopt},
      {"- 1", std::nullopt},
      {"\t1", std::nullopt},  // only blanks may lead
      {"1.5", std::nullopt},
      {"false", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ParseIniInteger(c.text), c.value);
  }
}

struct IniFixture : ::testing::Test {
  TempHome home;
  std::filesystem::path path = home.root() / "config.ini";
};

TEST_F(IniFixture, ReadsValuesAsThePrivateProfileReadGivesThem) {
  writeFile(path,
            "[window]\r\n"
            "  LEFT =  0x64  \r\n"
            "Top=\" 100\"\r\n"
            "Width=\"100 \"\r\n"
            "[WINDOW]\r\n"
            "Height=5\r\n"
            "[EXCEL]\r\n"
            "Automatisch=-1\r\n"
            "Spalte=\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.readInteger("WINDOW", "Left", 80), 100);   // names ignore case, blanks trimmed
  EXPECT_EQ(ini.readInteger("WINDOW", "Top", 50), 100);    // quotes removed
  EXPECT_EQ(ini.readInteger("WINDOW", "Width", 1), 1);     // blank inside the quotes stays
  EXPECT_EQ(ini.readInteger("WINDOW", "Height", 9), 9);    // only the first matching section
  EXPECT_EQ(ini.readInteger("EXCEL", "Spalte", 3), 3);     // empty value
  EXPECT_EQ(ini.readInteger("TIMER", "Intervall", 4), 4);  // missing section
  EXPECT_EQ(IniFile(home.root() / "none.ini").readInteger("WINDOW", "Left", 80), 80);
}

TEST_F(IniFixture, BooleansAreIntegersWithTheDefaultAsOneOrZero) {
  struct Case {
    const char* text;
    bool fallback;
    bool value;
  };
  const Case cases[] = {
      {"0", true, false},  {"1", false, true},     {"2", false, true},
      {"-1", false, true}, {"false", true, true},  {"false", false, false},
      {"", true, true},    {"0x0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path, std::string("[EXCEL]\nAutomatisch=") + c.text + "\n");
    EXPECT_EQ(IniFile(path).readBool("EXCEL", "Automatisch", c.fallback), c.value);
  }
}

TEST_F(IniFixture, NewFileHoldsKeysInWriteOrder) {
  IniFile ini(path);
  ini.writeInteger("WINDOW", "Left", -1200);
  ini.writeInteger("WINDOW", "Top", 50);
  ini.writeInteger("TIMER", "Intervall", -1);
  ini.writeInteger("EXCEL", "Spalte", 0);
  ini.writeBool("EXCEL", "Automatisch", true);
  EXPECT_EQ(readFile(path),
            newFileLines("[WINDOW]\nLeft=-1200\nTop=50\n[TIMER]\nIntervall=-1\n[EXCEL]\nSpalte=0\nAutomatisch=1\n"));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST_F(IniFixture, WritesReplaceInPlaceAppendToTheSectionAndKeepEverythingElse) {
  writeFile(path,
            "; comment\r\n"
            "[Window]\r\n"
            "left=1\r\n"
            "Maximized=0\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=value with = sign\r\n");
  IniFile ini(path);
  ini.writeInteger("WINDOW", "Left", 80);
  ini.writeInteger("WINDOW", "Top", 50);
  ini.writeBool("EXCEL", "Automatisch", false);
  EXPECT_EQ(readFile(path),
            "; comment\r\n"
            "[Window]\r\n"
            "left=80\r\n"
            "Maximized=0\r\n"
            "Top=50\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=value with = sign\r\n"
            "[EXCEL]\r\n"
            "Automatisch=0\r\n");
  EXPECT_EQ(ini.readString("Other", "Key", ""), "value with = sign");
}

TEST_F(IniFixture, FailedWriteThrowsAndLeavesTheFileAsItWas) {
  const std::string before = "[WINDOW]\nLeft=3\n";
  writeFile(path, before);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  IniFile ini(path);
  try {
    ini.writeInteger("WINDOW", "Left", 80);
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "In " + path.string() + " kann nicht geschrieben werden");
  }
  EXPECT_EQ(readFile(path), before);

  IniFile missingFolder(home.root() / "gone" / "config.ini");
  EXPECT_THROW(missingFolder.writeInteger("WINDOW", "Left", 1), EIniFileException);
  EXPECT_FALSE(std::filesystem::exists(home.root() / "gone"));
}

}  // namespace
