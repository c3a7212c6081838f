// chipreg-xls.exe with paths and texts beyond ASCII, started as a Windows shell starts it: the
// command line in UTF-16 (CreateProcessW). The entry must reach the workbook named by the path,
// and the tool's texts must come out unchanged, as UTF-8 into a pipe and as characters on a
// console. The workbooks written here are left for xlrd, which reads them natively afterwards
// (scripts/windows-test.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestPlatform.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A folder and a file name with umlauts, as a German user's Documents folder has them.
struct UmlautWorkbook {
  fs::path folder = testsupport::freshTempFolder("chipreg-xls-") / fs::path(u8"Büro Ärger");
  fs::path file = folder / fs::path(u8"Chipliste ü.xls");
  UmlautWorkbook() {
    fs::create_directories(folder);
    fs::copy_file(fs::path(CHIPREG_XLS_DATA) / "xlwt_small.xls", file);
  }
};

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;         // after "enter"/"set" FILE
  const char* command;
  std::vector<std::string> dumpLines;    // lines `chipreg-xls dump` must then print
  std::vector<std::string> xlrdExpect;   // "SHEET ROW COL TYPE VALUE" for the native check
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ChipregXlsArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ChipregXlsArguments, ReachTheWorkbookThroughAnUmlautPath) {
  const ArgumentCase& c = GetParam();
  UmlautWorkbook workbook;
  const std::string before = slurp(workbook.file);
  std::vector<std::string> argv{CHIPREG_XLS_TOOL, c.command, utf8(workbook.file)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const testsupport::ProgramResult entry = testsupport::runProgram(argv, true);
  ASSERT_EQ(entry.status, 0) << entry.output;
  EXPECT_EQ(entry.output, "");

  const testsupport::ProgramResult dump =
      testsupport::runProgram({CHIPREG_XLS_TOOL, "dump", utf8(workbook.file)}, true);
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (const std::string& line : c.dumpLines) EXPECT_NE(dump.output.find(line), std::string::npos) << dump.output;

  const fs::path left = CHIPREG_XLS_LEFT_FOR_CHECK;
  fs::create_directories(left);
  const std::string name = std::string("chipreg-xls-") + c.name;
  std::ofstream(left / (name + ".before.xls"), std::ios::binary) << before;
  fs::copy_file(workbook.file, left / (name + ".after.xls"), fs::copy_options::overwrite_existing);
  std::ofstream expect(left / (name + ".expect"), std::ios::binary);
  for (const std::string& line : c.xlrdExpect) expect << line << '\n';
}

INSTANTIATE_TEST_SUITE_P(
    UnicodeCommandLine, ChipregXlsArguments,
    testing::Values(
        ArgumentCase{"enter",
                     {"30", "3", "3283263748", "04 A1 B2 C3"},
                     "enter",
                     {"  C30\tnumber\t3283263748\txf ", "  D30\ttext\t\"04 A1 B2 C3\"\txf "},
                     {"0 29 2 number 3283263748.0", "0 29 3 text \"04 A1 B2 C3\""}},
        // Letters of the ANSI code page and beyond it: none may pass through a narrow code page.
        ArgumentCase{"set_text",
                     {"31", "1", "Größe Łódź 中"},
                     "set",
                     {"  A31\ttext\t\"Größe Łódź 中\"\txf "},
                     {"0 30 0 text \"Gr\\u00f6\\u00dfe \\u0141\\u00f3d\\u017a \\u4e2d\""}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// The open error names the path; into a pipe it comes as UTF-8 with a CR LF, like every line.
TEST(ChipregXlsErrorText, NamesAnUmlautPathInUtf8WhenRedirected) {
  UmlautWorkbook workbook;
  const std::string missing = utf8(workbook.folder / fs::path(u8"fehlt ü.xls"));
  const testsupport::ProgramResult result =
      testsupport::runProgram({CHIPREG_XLS_TOOL, "enter", missing, "30", "3", "3283263748", "04 A1 B2 C3"}, true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Datei " + missing + " kann nicht geöffnet werden. " +
                               testsupport::systemDescription(testsupport::SystemFailure::NotFound) + ".\r\n");
}

// On a console the same text must show its own characters, whatever the console's code page.
TEST(ChipregXlsErrorText, ShowsAnUmlautPathOnAConsole) {
  UmlautWorkbook workbook;
  const std::string missing = utf8(workbook.folder / fs::path(u8"fehlt ü.xls"));
  const HANDLE stdIn = GetStdHandle(STD_INPUT_HANDLE), stdOut = GetStdHandle(STD_OUTPUT_HANDLE),
               stdErr = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);

  std::wstring commandLine = L"\"" + wide(CHIPREG_XLS_TOOL) + L"\" enter \"" + wide(missing) +
                             L"\" 30 3 3283263748 \"04 A1 B2 C3\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process));
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  // The screen's rows up to the cursor, each at full width, so that a line the console wrapped
  // reads as one text again.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  std::wstring shown;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
    line.resize(read);
    shown += line;
  }
  CloseHandle(screen);
  FreeConsole();
  SetStdHandle(STD_INPUT_HANDLE, stdIn);
  SetStdHandle(STD_OUTPUT_HANDLE, stdOut);
  SetStdHandle(STD_ERROR_HANDLE, stdErr);

  EXPECT_EQ(status, 1u);
  const std::wstring expected = L"Datei " + wide(missing) + L" kann nicht geöffnet werden.";
  EXPECT_NE(shown.find(expected), std::wstring::npos) << "shown: " << ::testing::PrintToString(shown);
}

}  // namespace
