// Usage: bench_xls [--rows N] [--first-sheet-only] [--new-cells] [--runs N];
//        bench_xls --generate FILE ROWS first|spread
// Times one entry (open, two cells, save) into a generated workbook of 65,000 rows x 10 columns
// against the floor of doing the same safely without any workbook work: read the file, write it
// to a new file, fsync it, rename it over the old one and fsync the folder (the save's own path).
// Each run is a child process, so that its peak resident memory (getrusage) is its own; entry and
// floor runs alternate, so that a busy machine slows both alike. Targets: entry time at most 1.25
// times the floor (median entry over median floor; the median of the per-run ratios and their
// spread show how noisy the machine was), entry peak memory at most 1.5 times the file size.
// The entry goes to C301 and D301, which hold numbers; with --new-cells to K301 and L301, which
// hold nothing yet (as when a list is being filled), so that the cells and their places in the row
// are made anew.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "workbook/BiffRecord.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"
#include "workbook/SheetEdit.h"
#include "workbook/Sst.h"
#include "workbook/XlsFile.h"

using namespace workbook;

namespace {

constexpr int kColumns = 10;

Bytes body(std::initializer_list<std::uint16_t> words, std::size_t zeros = 0) {
  Bytes b;
  ByteWriter w(b);
  for (auto v : words) w.u16(v);
  w.zeros(zeros);
  return b;
}

// One worksheet: half the columns numbers, half texts; offsets computed by the engine's writer.
void appendSheet(Bytes& out, int firstRow, int rows, std::uint32_t& sstIndex) {
  Bytes raw;
  writeRecord(raw, sid::kBof, body({0x0600, 0x0010}, 12));
  std::size_t blocks = (static_cast<std::size_t>(rows) + kRowsPerBlock - 1) / kRowsPerBlock;
  writeRecord(raw, sid::kIndex, Bytes(16 + 4 * blocks, 0));
  writeRecord(raw, sid::kDefColWidth, body({8}));
  Bytes dim;
  ByteWriter d(dim);
  d.u32(0), d.u32(static_cast<std::uint32_t>(rows)), d.u16(0), d.u16(kColumns), d.u16(0);
  writeRecord(raw, sid::kDimensions, dim);
  for (int start = 0; start < rows; start += static_cast<int>(kRowsPerBlock)) {
    int end = std::min(rows, start + static_cast<int>(kRowsPerBlock));
    for (int r = start; r < end; ++r)
      writeRecord(raw, sid::kRow, body({static_cast<std::uint16_t>(r), 0, kColumns, 0xFF, 0, 0, 0x100, 15}));
    for (int r = start; r < end; ++r)
      for (int c = 0; c < kColumns; ++c) {
        Bytes cell;
        ByteWriter w(cell);
        w.u16(static_cast<std::uint16_t>(r)), w.u16(static_cast<std::uint16_t>(c)), w.u16(15);
        if (c < kColumns / 2) {
          double v = (firstRow + r) * 1000.0 + c + 0.25;
          std::uint64_t bits;
          std::memcpy(&bits, &v, 8);
          w.u64(bits);
          writeRecord(raw, sid::kNumber, cell);
        } else {
          w.u32(sstIndex++ % 65000);
          writeRecord(raw, sid::kLabelSst, cell);
        }
      }
    writeRecord(raw, sid::kDbCell, Bytes(4 + 2 * (end - start), 0));
  }
  writeRecord(raw, sid::kWindow2, body({0x06B6}, 16));
  writeRecord(raw, sid::kEof, {});
  writeEditedSheet(RecordList::scan(raw, 0, raw.size(), "generated"), out);
}

Bytes generateStream(int totalRows, bool firstSheetOnly) {
  Bytes out;
  writeRecord(out, sid::kBof, body({0x0600, 0x0005}, 12));
  for (int i = 0; i < 21; ++i) writeRecord(out, sid::kXf, body({0, 0, static_cast<std::uint16_t>(i < 15 ? 0xFFF5 : 0x0001)}, 14));
  std::vector<std::size_t> boundSheets;
  for (const char* name : {"Chips", "Archiv", "Rest"}) {
    boundSheets.push_back(out.size());
    Bytes b(6, 0);
    b.push_back(static_cast<std::uint8_t>(std::strlen(name)));
    b.push_back(0);
    b.insert(b.end(), name, name + std::strlen(name));
    writeRecord(out, sid::kBoundSheet, b);
  }
  std::uint32_t refs = static_cast<std::uint32_t>(totalRows) * (kColumns / 2);
  std::vector<Bytes> pieces{body({static_cast<std::uint16_t>(refs), static_cast<std::uint16_t>(refs >> 16), 65000 & 0xFFFF, 0})};
  char text[32];
  for (int i = 0; i < 65000; ++i) {
    std::snprintf(text, sizeof text, "UID %02X %02X %02X %02X", i & 0xFF, (i >> 8) & 0xFF, i * 7 & 0xFF, i * 13 & 0xFF);
    appendSharedString(pieces, utf8ToUtf16(text));
  }
  std::size_t sstAt = out.size();
  std::vector<ByteView> views;
  for (std::size_t k = 0; k < pieces.size(); ++k) writeRecord(out, k ? sid::kContinue : sid::kSst, pieces[k]);
  for (const Bytes& p : pieces) views.emplace_back(p);
  writeRecord(out, sid::kExtSst, buildExtSst(views, chooseExtSstBucketSize(65000, std::nullopt), sstAt));
  writeRecord(out, sid::kEof, {});
  std::uint32_t sst = 0;
  int done = 0;
  for (int s = 0; s < 3; ++s) {
    int rows = firstSheetOnly ? (s == 0 ? totalRows : 10) : (totalRows - done) / (3 - s);
    ByteWriter::put32(out, boundSheets[static_cast<std::size_t>(s)] + kRecordHeaderSize, static_cast<std::uint32_t>(out.size()));
    appendSheet(out, done, rows, sst);
    done += rows;
  }
  return out;
}

struct Measured {
  double wall;
  long maxRssKb;
};

// Runs this program again with `args` in a child process. The parent stays small (it never holds
// the workbook), so the child's peak resident size, which starts from the parent's, is its own.
Measured child(const std::string& self, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return {wall, usage.ru_maxrss};
}

int generate(const std::string& file, int rows, bool firstOnly) {
  Bytes templ = readWholeFile(CHIPREG_XLS_TEMPLATE);
  CompoundFile cf = CompoundFile::parse(templ);
  cf.setStreamData(*cf.findRootStream("Workbook"), generateStream(rows, firstOnly));
  saveFileAtomically(file, cf.serialize());
  return 0;
}

int entry(const std::string& file, int col) {
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(file);
  xls.ActiveSheet = 1;
  xls.SetCellString(301, col, "4294967295", "", "");
  xls.SetCellString(301, col + 1, "DE AD BE EF", "", "");
  xls.Save(true, file);
  xls.Disconnect();
  return 0;
}

int floorCopy(const std::string& file) {
  Bytes data = readWholeFile(file);
  saveFileAtomically(file, data);  // temporary file, fsync, rename: the same write path as Save
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--child-entry") return entry(args[1], std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "--child-floor") return floorCopy(args[1]);
  if (args.size() == 2 && args[0] == "--child-noop") return 0;
  if (args.size() == 4 && args[0] == "--generate") return generate(args[1], std::stoi(args[2]), args[3] == "first");
  int rows = 65000, runs = 21;
  bool firstOnly = false;
  int col = 3;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--rows" && i + 1 < args.size()) rows = std::stoi(args[++i]);
    if (args[i] == "--runs" && i + 1 < args.size()) runs = std::stoi(args[++i]);
    if (args[i] == "--first-sheet-only") firstOnly = true;
    if (args[i] == "--new-cells") col = kColumns + 1;
  }
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::string file = (std::filesystem::temp_directory_path() / ("bench_xls_" + std::to_string(getpid()) + ".xls")).string();
  child(self, {"--generate", file, std::to_string(rows), firstOnly ? "first" : "spread"});
  double size = static_cast<double>(std::filesystem::file_size(file));
  std::printf("workbook: %d rows x %d columns, %s, %.1f MB; entry into %s cells\n", rows, kColumns,
              firstOnly ? "all on the first sheet" : "over three sheets", size / 1e6, col > kColumns ? "new" : "existing");
  std::vector<double> entryTimes, floorTimes;
  long entryRss = 0, floorRss = 0;
  long noopRss = child(self, {"--child-noop", file}).maxRssKb;
  for (int i = 0; i < runs; ++i) {
    Measured f = child(self, {"--child-floor", file});
    Measured e = child(self, {"--child-entry", file, std::to_string(col)});
    floorTimes.push_back(f.wall);
    entryTimes.push_back(e.wall);
    floorRss = std::max(floorRss, f.maxRssKb);
    entryRss = std::max(entryRss, e.maxRssKb);
  }
  double fe = median(entryTimes), ff = median(floorTimes);
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) ratios.push_back(entryTimes[static_cast<std::size_t>(i)] / floorTimes[static_cast<std::size_t>(i)]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("floor (read; new file, fsync, rename, fsync of the folder): %.1f ms median of %d (%.1f to %.1f), peak %.1f MB\n",
              ff * 1e3, runs, *std::min_element(floorTimes.begin(), floorTimes.end()) * 1e3,
              *std::max_element(floorTimes.begin(), floorTimes.end()) * 1e3, floorRss / 1e3);
  std::printf("entry (open, two cells, save):                             %.1f ms median of %d (%.1f to %.1f), peak %.1f MB\n",
              fe * 1e3, runs, *std::min_element(entryTimes.begin(), entryTimes.end()) * 1e3,
              *std::max_element(entryTimes.begin(), entryTimes.end()) * 1e3, entryRss / 1e3);
  std::printf("process without work: peak %.1f MB\n", noopRss / 1e3);
  std::printf("entry / floor time: %.2f (target <= 1.25); per-run ratios: median %.2f, middle half %.2f to %.2f\n", fe / ff,
              median(ratios), ratios[ratios.size() / 4], ratios[(3 * ratios.size()) / 4]);
  std::printf("entry peak / file size: %.2f (target <= 1.5); without the empty process: %.2f\n", entryRss * 1e3 / size,
              (entryRss - noopRss) * 1e3 / size);
  std::filesystem::remove(file);
  return 0;
}
