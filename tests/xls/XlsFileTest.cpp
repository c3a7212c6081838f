// The facade and the command-line tool on real workbooks (made by several spreadsheet programs),
// read back by our reader and by an independent one (xlrd, through scripts/fixtures/xls_dump.py).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tests/support/TestPlatform.h"
#include "tests/xls/BiffBuilder.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"
#include "workbook/XlsFile.h"

namespace fs = std::filesystem;
using workbook::CellValue;
using workbook::TXLSAdapter;
using workbook::TXLSFile;

namespace {

struct Outcome {
  int status;
  std::string out;
};

// Runs a program with its arguments as given; standard error joins the output.
Outcome run(const std::vector<std::string>& argv) {
  const testsupport::ProgramResult r = testsupport::runProgram(argv, true);
  return {r.status, r.output};
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class XlsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xls_test_" + std::to_string(testsupport::processId()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string copy(const std::string& fixture) {
    fs::path to = dir_ / fixture;
    fs::copy_file(fs::path(CHIPREG_XLS_DATA) / fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  std::string write(const std::string& name, const workbook::Bytes& bytes) {
    fs::path to = dir_ / name;
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return to.string();
  }
  // A real compound file whose Workbook stream is replaced.
  std::string withStream(const std::string& name, const workbook::Bytes& stream) {
    workbook::Bytes file = workbook::readWholeFile(std::string(CHIPREG_XLS_DATA) + "/xlwt_small.xls");
    auto cf = workbook::CompoundFile::parse(file);
    cf.setStreamData(*cf.findRootStream("Workbook"), stream);
    return write(name, cf.serialize());
  }
  fs::path dir_;
};

// One entry exactly as the tool makes it.
void entry(const std::string& path, int row, int col, const std::string& number, const std::string& uid) {
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.ActiveSheet = 1;
  xls.SetCellString(row, col, number, "", "");
  xls.SetCellString(row, col + 1, uid, "", "");
  xls.Save(true, path);
  xls.Disconnect();
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const workbook::Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CellText, ShapeDecidesTheKind) {
  struct Case {
    std::string text;
    CellValue::Kind kind;
    double number;
  };
  for (const Case& c : {Case{"0", CellValue::Kind::Number, 0}, Case{"4294967295", CellValue::Kind::Number, 4294967295.0},
                        Case{"0042", CellValue::Kind::Number, 42}, Case{"12345678901234567890", CellValue::Kind::Number, 12345678901234567890.0},
                        // Up to the largest double a number; beyond it the digits stay a text.
                        Case{"1" + std::string(308, '0'), CellValue::Kind::Number, 1e308},
                        Case{std::string(309, '9'), CellValue::Kind::Text, 0}, Case{std::string(400, '9'), CellValue::Kind::Text, 0},
                        Case{"TRUE", CellValue::Kind::Boolean, 0}, Case{"FALSE", CellValue::Kind::Boolean, 0},
                        Case{"true", CellValue::Kind::Text, 0}, Case{"DE AD BE EF", CellValue::Kind::Text, 0},
                        Case{"-5", CellValue::Kind::Text, 0}, Case{"1.5", CellValue::Kind::Text, 0}, Case{"", CellValue::Kind::Text, 0},
                        Case{" 12", CellValue::Kind::Text, 0}}) {
    SCOPED_TRACE(c.text.substr(0, 40));
    CellValue v = workbook::cellValueFromText(c.text);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind == CellValue::Kind::Number) {
      EXPECT_EQ(v.number, c.number);
    } else if (c.kind == CellValue::Kind::Text) {
      EXPECT_EQ(v.text, c.text);
    } else {
      EXPECT_EQ(v.boolean, c.text == "TRUE");
    }
  }
}

TEST_F(XlsFileTest, FailuresGiveTheUserTextAndLeaveTheFileAsItWas) {
  xlstest::Book biff5;
  biff5.biffVersion = 0x0500;
  biff5.sheets.push_back({});
  xlstest::Book encrypted;
  encrypted.filePass = true;
  encrypted.sheets.push_back({});
  xlstest::Book good;
  good.sheets.push_back({});
  workbook::Bytes cut = xlstest::build(good);
  workbook::ByteWriter::put32(cut, 0, 0);  // BOF claims more than the stream holds
  cut[2] = 0xFF, cut[3] = 0x1F;
  struct Case {
    std::string path;
    std::string text;
  };
  std::vector<Case> cases = {
      {copy("empty.xls"), ""}, {copy("biff5_book_stream.xls"), ""},
      {copy("truncated.xls"), ""},
      {withStream("biff5_in_workbook.xls", xlstest::build(biff5)), workbook::kTextWrongVersion},
      {copy("encrypted_password.xls"), workbook::kTextPasswordProtected},
      {withStream("filepass.xls", xlstest::build(encrypted)), workbook::kTextPasswordProtected},
      {withStream("truncated_record.xls", workbook::Bytes(cut.begin(), cut.end() - 7)), workbook::kTextWrongVersion},
  };
  for (Case& c : cases)
    if (c.text.empty()) c.text = "The file \"" + c.path + "\" is invalid";
  // A record that runs past the stream, and a sheet offset that misses its BOF.
  workbook::Bytes past = xlstest::build(good);
  past.resize(past.size() - 3);
  cases.push_back({withStream("record_past_end.xls", past), workbook::kTextRecordsInvalid});
  workbook::Bytes shifted = xlstest::build(good);
  for (std::size_t i = 0; i + 4 < shifted.size(); ++i)
    if (shifted[i] == 0x85 && shifted[i + 1] == 0) {
      shifted[i + 4] = static_cast<std::uint8_t>(shifted[i + 4] + 4);
      break;
    }
  cases.push_back({withStream("bad_sheet_offset.xls", shifted), workbook::kTextRecordsInvalid});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string before = slurp(c.path);
    EXPECT_EQ(errorOf([&] { entry(c.path, 7, 3, "4294967295", "DE AD BE EF"); }), c.text);
    EXPECT_EQ(slurp(c.path), before);
  }
  std::string missing = (dir_ / "missing.xls").string();
  EXPECT_EQ(errorOf([&] { entry(missing, 1, 1, "1", "x"); }).rfind("Datei " + missing + " kann nicht geöffnet werden. ", 0), 0u);

  std::string ok = copy("xlwt_small.xls");
  std::string before = slurp(ok);
  struct Range {
    int row, col;
    const char* text;
  };
  for (Range r : {Range{0, 1, "Invalid Row (-1)"}, Range{65537, 1, "Invalid Row (65536)"}, Range{1, 0, "Invalid Column (-1)"},
                  Range{1, 257, "Invalid Column (256)"}, Range{1, 256, "Invalid Column (256)"},
                  // The value minus one is taken beyond int, so the ends of int do not wrap.
                  Range{INT_MIN, 1, "Invalid Row (-2147483649)"}, Range{INT_MAX, 1, "Invalid Row (2147483646)"},
                  Range{1, INT_MIN, "Invalid Column (-2147483649)"}, Range{1, INT_MAX, "Invalid Column (2147483646)"}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(errorOf([&] { entry(ok, r.row, r.col, "1", "x"); }), r.text);
    EXPECT_EQ(slurp(ok), before);
  }
  std::string array = copy("shared_and_array_formulas.xls");
  before = slurp(array);
  EXPECT_EQ(errorOf([&] { entry(array, 2, 3, "1", "x"); }), "Cannot change part of an array");
  EXPECT_EQ(slurp(array), before);
}

// What xlrd reads, one line per cell or sheet, without the offsets and sizes an entry moves.
std::map<std::string, std::string> independentView(const std::string& path) {
  Outcome r = run({"/usr/bin/python3", CHIPREG_XLS_DUMP, path, "--blanks"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, std::string> view;
  // The JSON is indented one field per line; cells are keyed by sheet, row and col.
  std::istringstream in(r.out);
  std::string line, sheet = "?", current;
  int sheetNo = -1;
  std::map<std::string, std::string> fields;
  while (std::getline(in, line)) {
    auto q = line.find('"');
    if (q == std::string::npos) {
      if (line.find('}') != std::string::npos && fields.count("row")) {
        view[std::to_string(sheetNo) + ":" + fields["row"] + ":" + fields["col"]] = fields["type"] + " " + fields["value"] + " xf " + fields["xf"];
        fields.clear();
      }
      continue;
    }
    auto colon = line.find("\":", q + 1);
    if (colon == std::string::npos) continue;
    std::string key = line.substr(q + 1, colon - q - 1), value = line.substr(colon + 2);
    while (!value.empty() && (value.back() == ',' || value.back() == ' ')) value.pop_back();
    value.erase(0, value.find_first_not_of(' '));
    if (key == "cells") ++sheetNo;
    if (key == "offset" || key == "Workbook") continue;
    fields[key] = value;
    if (key == "name" || key == "visibility" || key == "type") view["meta:" + std::to_string(view.size())] = key + "=" + value;
  }
  return view;
}

TEST_F(XlsFileTest, EntryChangesTheTwoCellsAndNothingElse) {
  struct Case {
    const char* fixture;
    int row, col;
  };
  for (Case c : {Case{"xlwt_small.xls", 2, 1}, Case{"xlwt_small.xls", 7, 3}, Case{"gnumeric_formats.xls", 7, 3},
                 Case{"three_sheets_formats_docsummary.xls", 2, 1}, Case{"mulrk_mulblank.xls", 1, 2},
                 Case{"mulrk_mulblank.xls", 2, 1}, Case{"sst_with_continue.xls", 300, 15}, Case{"sst_with_continue.xls", 5, 2},
                 Case{"shared_and_array_formulas.xls", 1, 1}}) {
    // xlrd's view where it can run (not from the Windows build); the rest everywhere.
    const bool independent = testsupport::linuxToolsAvailable();
    SCOPED_TRACE(std::string(c.fixture) + " row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    std::string path = copy(c.fixture);
    workbook::Bytes beforeFile = workbook::readWholeFile(path);
    std::map<std::string, std::string> before;
    if (independent) before = independentView(path);
    entry(path, c.row, c.col, "4294967295", "DE AD BE EF");
    if (independent) {
      auto after = independentView(path);
      std::string numberKey = "0:" + std::to_string(c.row - 1) + ":" + std::to_string(c.col - 1);
      std::string textKey = "0:" + std::to_string(c.row - 1) + ":" + std::to_string(c.col);
      ASSERT_TRUE(after.count(numberKey) && after.count(textKey));
      EXPECT_EQ(after[numberKey].rfind("\"number\" 4294967295.0 xf ", 0), 0u) << after[numberKey];
      EXPECT_EQ(after[textKey].rfind("\"text\" \"DE AD BE EF\" xf ", 0), 0u) << after[textKey];
      for (auto& [key, value] : before) {
        if (key == numberKey || key == textKey) continue;
        if (key.rfind("meta:", 0) == 0) continue;
        EXPECT_EQ(after[key], value) << key;
      }
      for (auto& [key, value] : after) {
        bool target = key == numberKey || key == textKey || key.rfind("meta:", 0) == 0;
        EXPECT_TRUE(target || before.count(key)) << "new cell " << key;
      }
    }
    // Every other stream byte for byte; the other sheets' records too (their offsets aside).
    workbook::Bytes afterFile = workbook::readWholeFile(path);
    auto a = workbook::CompoundFile::parse(beforeFile), b = workbook::CompoundFile::parse(afterFile);
    ASSERT_EQ(a.entries().size(), b.entries().size());
    std::size_t wbEntry = *a.findRootStream("Workbook");
    for (std::size_t i = 0; i < a.entries().size(); ++i) {
      EXPECT_TRUE(i == wbEntry || a.streamData(i) == b.streamData(i)) << "stream " << i;
    }
    // Stored offsets hold wherever they held before (one writer leaves INDEX values at zero).
    if (xlstest::checkOffsets(a.streamData(wbEntry)).empty()) {
      EXPECT_EQ(xlstest::checkOffsets(b.streamData(wbEntry)), "");
    }
    // Our reader agrees on the cells; the formulas of a shared group outlive its anchor.
    TXLSAdapter adapter;
    TXLSFile xls(&adapter, true);
    xls.OpenFile(path);
    auto cells = xls.workbook()->cells(0);
    if (std::string(c.fixture) == "shared_and_array_formulas.xls") {
      int formulas = 0;
      for (auto& cell : cells) formulas += cell.kind == workbook::CellInfo::Kind::Formula && cell.col == 1;
      EXPECT_EQ(formulas, 9);
    }
  }
  if (!testsupport::linuxToolsAvailable()) GTEST_SKIP() << "xlrd is a Linux program; the native run checks its view";
}

// A first sheet that takes no cells fails the entry at its first cell, before anything is saved.
TEST_F(XlsFileTest, FirstSheetThatIsNoWorksheetFailsAndIsNotSaved) {
  auto firstSheet = [](xlstest::Sheet first) {
    xlstest::Book book;
    book.sheets = {std::move(first), xlstest::Sheet{}};
    return xlstest::build(book);
  };
  xlstest::Sheet dialog;
  dialog.name = "Dialog1";
  dialog.beforeCells = {{0x0081, {0xD1, 0x04}}};  // WSBOOL with the dialog flag (bit 4)
  struct Case {
    const char* name;
    std::string path;
  };
  for (const Case& c : {Case{"chart sheet", copy("chart_sheet_first.xls")},
                        Case{"macro sheet", withStream("macro.xls", firstSheet({"Macro1", 1, 0x40, {}, {}, true, {}, {}}))},
                        Case{"dialog sheet", withStream("dialog.xls", firstSheet(dialog))},
                        Case{"VBA module", withStream("module.xls", firstSheet({"Module1", 6, 0x06, {}, {}, true, {}, {}}))}}) {
    SCOPED_TRACE(c.name);
    const std::string before = slurp(c.path);
    EXPECT_EQ(errorOf([&] { entry(c.path, 1, 1, "1", "x"); }), "The first sheet of \"" + c.path + "\" is no worksheet");
    EXPECT_EQ(slurp(c.path), before);
  }
  // The same WSBOOL without the dialog flag is an ordinary worksheet.
  xlstest::Sheet plain;
  plain.beforeCells = {{0x0081, {0xC1, 0x04}}};
  const std::string worksheet = withStream("worksheet.xls", firstSheet(plain));
  entry(worksheet, 1, 1, "7", "x");
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, true);
  xls.OpenFile(worksheet);
  EXPECT_EQ(xls.workbook()->cells(0).size(), 2u);
}

// Digits beyond the largest double are kept as the text they are, never written as 0 or infinity.
TEST_F(XlsFileTest, DigitsTooLargeForANumberAreStoredAsText) {
  const std::string path = copy("xlwt_small.xls");
  const std::string digits(400, '9');
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.ActiveSheet = 1;
  xls.SetCellString(8, 1, digits, "", "");
  xls.Save(true, path);
  xls.OpenFile(path);
  bool found = false;
  for (const workbook::CellInfo& cell : xls.workbook()->cells(0))
    if (cell.row == 7 && cell.col == 0) {
      found = true;
      EXPECT_EQ(cell.kind, workbook::CellInfo::Kind::Text);
      EXPECT_EQ(cell.text, digits);
    }
  EXPECT_TRUE(found);
  if (!testsupport::linuxToolsAvailable()) GTEST_SKIP() << "xlrd is a Linux program";
  EXPECT_EQ(independentView(path)["0:7:0"].rfind("\"text\" \"" + digits + "\" xf ", 0), 0u);
}

// A large stream in consecutive sectors is read where it lies in the file; one in scattered
// sectors (here the Workbook stream's first two sectors swapped) must give the same entry.
TEST_F(XlsFileTest, WorkbookStreamInScatteredSectorsGivesTheSameEntry) {
  const std::string ordered = copy("xlwt_small.xls");
  workbook::Bytes bytes = workbook::readWholeFile(ordered);
  const auto cf = workbook::CompoundFile::parse(bytes);
  const std::size_t wb = *cf.findRootStream("Workbook");
  const workbook::Bytes stream = cf.streamData(wb);
  ASSERT_GE(stream.size(), 4096u);  // in regular sectors, not in the mini stream
  ASSERT_EQ(cf.majorVersion(), 3);
  ASSERT_LT(wb, 4u);  // its entry lies in the first directory sector
  auto get32 = [&](std::size_t off) { return workbook::ByteReader(bytes, "test").u32(off); };
  auto put32 = [&](std::size_t off, std::uint32_t v) { workbook::ByteWriter::put32(bytes, off, v); };
  const std::size_t startField = (get32(0x30) + 1) * 512 + wb * 128 + 0x74;
  auto fatField = [&](std::uint32_t id) { return (get32(0x4C) + 1) * 512 + 4 * id; };
  const std::uint32_t s0 = get32(startField), s1 = get32(fatField(s0));
  ASSERT_EQ(s1, s0 + 1);
  ASSERT_LT(s1, 128u);  // both in the first FAT sector
  const std::uint32_t s2 = get32(fatField(s1));
  auto sector = [&](std::uint32_t id) { return bytes.begin() + static_cast<std::ptrdiff_t>((id + 1) * 512); };
  std::swap_ranges(sector(s0), sector(s0) + 512, sector(s1));
  put32(startField, s1);
  put32(fatField(s1), s0);
  put32(fatField(s0), s2);
  const std::string scattered = write("scattered.xls", bytes);
  const auto read = workbook::CompoundFile::fromFile(workbook::readWholeFile(scattered));
  ASSERT_EQ(read.streamData(wb), stream);

  entry(ordered, 9, 3, "4294967295", "DE AD BE EF");
  entry(scattered, 9, 3, "4294967295", "DE AD BE EF");
  EXPECT_EQ(slurp(scattered), slurp(ordered));
}

TEST_F(XlsFileTest, CommandLineToolMakesAnEntryOrReportsLikeTheTool) {
  std::string tool = CHIPREG_XLS_TOOL;
  std::string path = copy("xlwt_small.xls");
  Outcome ok = run({tool, "enter", path, "9", "3", "4294967295", "DE AD BE EF"});
  EXPECT_EQ(ok.status, 0) << ok.out;
  Outcome dump = run({tool, "dump", path});
  EXPECT_NE(dump.out.find("C9\tnumber\t4294967295"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("D9\ttext\t\"DE AD BE EF\""), std::string::npos) << dump.out;

  std::string before = slurp(path);
  Outcome bad = run({tool, "enter", path, "9", "0", "1", "x"});
  EXPECT_EQ(bad.status, 1);
  const std::string eol = testsupport::onWindows() ? "\r\n" : "\n";  // the console's text mode
  EXPECT_EQ(bad.out, "Invalid Column (-1)" + eol);  // ends in ")": no "." added
  EXPECT_EQ(slurp(path), before);
  Outcome locked = run({tool, "enter", copy("encrypted_password.xls"), "1", "1", "1", "x"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "File is password protected." + eol);
  const std::string chart = copy("chart_sheet_first.xls");
  before = slurp(chart);
  Outcome noWorksheet = run({tool, "enter", chart, "1", "1", "1", "x"});
  EXPECT_EQ(noWorksheet.status, 1);
  EXPECT_EQ(noWorksheet.out, "The first sheet of \"" + chart + "\" is no worksheet." + eol);
  EXPECT_EQ(slurp(chart), before);
  Outcome lowest = run({tool, "set", path, "-2147483648", "1", "5"});
  EXPECT_EQ(lowest.status, 1);
  EXPECT_EQ(lowest.out, "Invalid Row (-2147483649)" + eol);
  EXPECT_EQ(run({tool, "--help"}).status, 0);
  EXPECT_EQ(run({tool, "enter", "onlyfile"}).status, 2);
}

}  // namespace

namespace {

// Stream offsets of the sheets' BOFs, in BOUNDSHEET order.
std::vector<std::size_t> sheetOffsets(const workbook::Bytes& stream) {
  std::vector<std::size_t> at;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::size_t sid = stream[pos] | (stream[pos + 1] << 8), size = stream[pos + 2] | (stream[pos + 3] << 8);
    if (sid == 0x0085) at.push_back(stream[pos + 4] | (stream[pos + 5] << 8) | (stream[pos + 6] << 16) | (stream[pos + 7] << 24));
    if (sid == 0x000A) break;  // the globals' EOF
    pos += 4 + size;
  }
  return at;
}

workbook::Bytes workbookStream(const std::string& path) {
  auto cf = workbook::CompoundFile::parse(workbook::readWholeFile(path));
  return cf.streamData(*cf.findRootStream("Workbook"));
}

}  // namespace

// An entry walks only the sheet it changes: a later sheet whose records are broken (its EOF claims
// more bytes than the stream holds) takes no part in it and is written back byte for byte.
TEST_F(XlsFileTest, SheetTheEntryDoesNotTouchGoesBackAsItLiesEvenWhenBroken) {
  xlstest::Book book;
  book.strings = {"alpha"};
  book.sheets.push_back({"First", 0, 0x10, {xlstest::number(0, 0, 15, 1), xlstest::labelSst(1, 0, 15, 0)}, {}, true, {}, {}});
  book.sheets.push_back({"Broken", 0, 0x10, {xlstest::number(0, 0, 15, 2)}, {}, false, {}, {}});
  workbook::Bytes stream = xlstest::build(book);
  const std::size_t broken = sheetOffsets(stream).at(1);
  ASSERT_GE(stream.size(), broken + 4);
  stream[stream.size() - 2] = 0xFF;  // the last EOF's size
  stream[stream.size() - 1] = 0x7F;
  const workbook::Bytes brokenSheet(stream.begin() + static_cast<std::ptrdiff_t>(broken), stream.end());
  const std::string path = withStream("broken_second_sheet.xls", stream);

  ASSERT_EQ(errorOf([&] { entry(path, 5, 2, "4294967295", "DE AD BE EF"); }), "(no error)");
  const workbook::Bytes after = workbookStream(path);
  const std::size_t moved = sheetOffsets(after).at(1);
  EXPECT_EQ(workbook::Bytes(after.begin() + static_cast<std::ptrdiff_t>(moved), after.end()), brokenSheet);
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, true);
  xls.OpenFile(path);
  bool number = false, text = false;
  for (const workbook::CellInfo& c : xls.workbook()->cells(0)) {
    number = number || (c.row == 4 && c.col == 1 && c.number == 4294967295.0);
    text = text || (c.row == 4 && c.col == 2 && c.text == "DE AD BE EF");
  }
  EXPECT_TRUE(number && text);
  xls.Disconnect();
  // The broken sheet itself still refuses an entry.
  const std::string before = slurp(path);
  EXPECT_EQ(errorOf([&] {
              TXLSFile other(&adapter, true);
              other.OpenFile(path);
              other.ActiveSheet = 2;
              other.SetCellString(1, 1, "1");
            }),
            workbook::kTextRecordsInvalid);
  EXPECT_EQ(slurp(path), before);
}

// A closing save that fails leaves nothing open: a second save cannot write the file without the
// entry and report success.
TEST_F(XlsFileTest, ClosingSaveThatFailsLeavesNoWorkbookOpen) {
  const std::string path = copy("xlwt_small.xls");
  const std::string before = slurp(path);
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.SetCellString(2, 1, "4294967295");
  EXPECT_NE(errorOf([&] { xls.Save(true, (dir_ / "missing" / "out.xls").string()); }), "(no error)");
  EXPECT_EQ(xls.workbook(), nullptr);
  EXPECT_EQ(errorOf([&] { xls.Save(true, path); }), "No workbook is open");
  EXPECT_EQ(slurp(path), before);
}
