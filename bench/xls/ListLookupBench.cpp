// Usage: bench_list_lookup [FILE [COL]]
// Times looking a chip number up in the chip column of a workbook: the first look-up (a fresh
// cache: the file is read and the column indexed) and a repeated one (the file's status only).
// Without FILE, the 65,000-row x 10-column workbook of bench_xls is generated first. Targets:
// first look-up under 100 ms, a repeat under 1 ms (medians of the runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "workbook/ListLookup.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = argc > 1 ? argv[1] : "";
  const int col = argc > 2 ? std::atoi(argv[2]) : 1;
  if (file.empty()) {
    file = (std::filesystem::temp_directory_path() / "bench_list_lookup.xls").string();
    const std::string cmd = std::string(CHIPREG_BENCH_XLS) + " --generate \"" + file + "\" 65000 first";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "generating %s failed\n", file.c_str());
      return 2;
    }
  }
  const std::uint64_t number = 64999000;  // absent: every row of the column is looked at
  std::vector<double> first, repeat;
  std::size_t found = 0;
  for (int run = 0; run < 11; ++run) {
    workbook::ListLookup lookup;
    auto start = std::chrono::steady_clock::now();
    found += lookup.index(file, col)->rowsOf(number).size();
    first.push_back(msSince(start));
    for (int i = 0; i < 200; ++i) {
      start = std::chrono::steady_clock::now();
      found += lookup.index(file, col)->rowsOf(number).size();
      repeat.push_back(msSince(start));
    }
  }
  workbook::ListLookup lookup;
  const int nextRow = lookup.index(file, col)->nextFreeRow();
  std::printf("%s column %d: next free row %d, %zu hits\n", file.c_str(), col, nextRow, found);
  std::printf("first look-up  median %8.3f ms  (min %.3f, max %.3f)  target < 100 ms\n", median(first),
              *std::min_element(first.begin(), first.end()), *std::max_element(first.begin(), first.end()));
  std::printf("repeat look-up median %8.4f ms  (max %.4f)            target < 1 ms\n", median(repeat),
              *std::max_element(repeat.begin(), repeat.end()));
  return median(first) < 100 && median(repeat) < 1 ? 0 : 1;
}
