// The INI file: the integer and boolean reading rules, the layout writes leave, and failed writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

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

  // Files beside config.ini whose names start with it: temporary files left behind.
  int leftovers() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.root()))
      if (entry.path() != path && entry.path().filename().string().starts_with("config.ini")) ++count;
    return count;
  }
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
  EXPECT_EQ(leftovers(), 0);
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

// The bytes of `text` in UTF-16 with its byte-order mark.
std::string utf16File(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

TEST_F(IniFixture, FilesWithAByteOrderMarkAreReadAndKeepTheirEncoding) {
  // What an editor's "Unicode" or "UTF-8 with BOM" save makes of the settings file.
  const std::u16string before = u"[WINDOW]\r\nLeft=0x64\r\n[Notiz]\r\nText=Gr\u00FC\u00DFe \u20AC \U0001D11E\r\n";
  const std::u16string after =
      u"[WINDOW]\r\nLeft=7\r\nTop=50\r\n[Notiz]\r\nText=Gr\u00FC\u00DFe \u20AC \U0001D11E\r\n";
  const std::string utf8Before = "[WINDOW]\r\nLeft=0x64\r\n[Notiz]\r\nText=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E\r\n";
  const std::string utf8After = "[WINDOW]\r\nLeft=7\r\nTop=50\r\n[Notiz]\r\nText=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E\r\n";
  struct Case {
    const char* name;
    std::string before, after;
  };
  const Case cases[] = {
      {"UTF-16 little-endian", utf16File(before, false), utf16File(after, false)},
      {"UTF-16 big-endian", utf16File(before, true), utf16File(after, true)},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8Before, "\xEF\xBB\xBF" + utf8After},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.before);
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("WINDOW", "Left", 80), 100);
    EXPECT_EQ(ini.readString("Notiz", "Text", ""), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E");
    ini.writeInteger("WINDOW", "Left", 7);
    ini.writeInteger("WINDOW", "Top", 50);
    EXPECT_EQ(readFile(path), c.after);
  }
}

TEST_F(IniFixture, CopiesWritingTheSameFileAtOnceAllSucceed) {
  // Several copies of the tool share one settings file; two closing together must not collide.
  writeFile(path, "[WINDOW]\nLeft=1\n");
  auto writer = [&](std::int32_t base, std::string& error) {
    IniFile ini(path);
    try {
      for (std::int32_t i = 0; i < 200; ++i) ini.writeInteger("WINDOW", "Left", base + i);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  std::string firstError, secondError;
  std::thread first(writer, 1000, std::ref(firstError));
  std::thread second(writer, 2000, std::ref(secondError));
  first.join();
  second.join();
  EXPECT_EQ(firstError, "");
  EXPECT_EQ(secondError, "");
  const std::int32_t left = IniFile(path).readInteger("WINDOW", "Left", 0);
  EXPECT_TRUE(left == 1199 || left == 2199) << left;
  EXPECT_EQ(leftovers(), 0);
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

// Whether a write goes through is decided by the file's own permission, as a write into the file
// would be, and not by whether the folder lets a file be created beside it. A root test run makes
// the writes as an unprivileged user, since root passes every permission check.
TEST_F(IniFixture, TheFilesOwnWritePermissionDecidesNotTheFolders) {
  if (testsupport::onWindows()) GTEST_SKIP() << "permission bits and users are tested on Linux; the read-only attribute above";
  namespace fs = std::filesystem;
  const std::string before = "[WINDOW]\nLeft=3\n[EXCEL]\nSpalte=4\n";
  // Root's file with 0644 belongs to another user for the unprivileged writer; a non-root run
  // cannot make another user's file, and uses its own file whose owner bits lack write.
  const auto notTheWriters = static_cast<fs::perms>(testsupport::unprivilegedIsAnotherUser() ? 0644 : 0464);
  const char* const written = "[WINDOW]\nLeft=80\nTop=50\n[EXCEL]\nSpalte=4\n";
  struct Case {
    const char* name;
    fs::perms file;
    bool writersFile;
    fs::perms folder;
    const char* after;  // nullptr: the write fails and the file stays as it was
    bool needsAnotherUser = false;
  };
  const Case cases[] = {
      {"file not the writer's, folder open", notTheWriters, false, fs::perms::all, nullptr},
      {"writable file, folder without room for new files", static_cast<fs::perms>(0644), true,
       static_cast<fs::perms>(0555), written},
      {"file not the writer's, folder without room", notTheWriters, false, static_cast<fs::perms>(0555), nullptr},
      // A sticky folder lets nobody rename over another user's file, yet the file takes writes.
      {"another user's writable file, sticky folder", static_cast<fs::perms>(0666), false,
       fs::perms::all | fs::perms::sticky_bit, written, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsAnotherUser && !testsupport::unprivilegedIsAnotherUser()) continue;
    const fs::path folder = home.root() / ("case" + std::to_string(index++));
    const fs::path file = folder / "config.ini";
    writeFile(file, before);
    if (c.writersFile) testsupport::giveToUnprivilegedUser(file);
    fs::permissions(file, c.file);
    fs::permissions(folder, c.folder);
    const std::string error = testsupport::runUnprivileged([&]() -> std::string {
      try {
        IniFile ini(file);
        ini.writeInteger("WINDOW", "Left", 80);
        ini.writeInteger("WINDOW", "Top", 50);
      } catch (const EIniFileException& e) {
        return e.what();
      }
      return "";
    });
    if (c.after) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(readFile(file), c.after);
      EXPECT_EQ(IniFile(file).readInteger("EXCEL", "Spalte", 0), 4);
    } else {
      EXPECT_EQ(error, "In " + file.string() + " kann nicht geschrieben werden");
      EXPECT_EQ(readFile(file), before);
    }
    EXPECT_EQ(fs::status(file).permissions(), c.file);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

}  // namespace
