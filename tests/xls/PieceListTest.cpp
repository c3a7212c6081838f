// Bytes as pieces: views that join, copies patched through their handles, and a file saved from
// pieces of every size around the point where short pieces are gathered.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "tests/support/TestPlatform.h"
#include "workbook/FileIo.h"
#include "workbook/PieceList.h"

namespace {

using workbook::ByteView;
using workbook::Bytes;
using workbook::PieceList;

Bytes counting(std::size_t n, std::uint8_t from = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), from);
  return b;
}

TEST(PieceList, JoinsAdjacentViewsAndKeepsCopiesApart) {
  const Bytes source = counting(100);
  PieceList list(1000);
  list.view(ByteView(source).subspan(0, 10));
  list.view(ByteView(source).subspan(10, 20));  // continues the first view
  list.copy(Bytes{0xAA, 0xBB, 0xCC, 0xDD});
  list.zeros(3);
  list.view(ByteView(source).subspan(50, 5));
  list.view(ByteView(source).subspan(40, 5));  // not adjacent in memory: a piece of its own
  EXPECT_EQ(list.size(), 47u);
  EXPECT_EQ(list.position(), 1047u);
  const auto views = list.views();
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[0].data(), source.data());
  EXPECT_EQ(views[0].size(), 30u);
  EXPECT_EQ(views[1].size(), 7u);  // the copy and the zeros, one piece
  Bytes expected(source.begin(), source.begin() + 30);
  expected.insert(expected.end(), {0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0});
  expected.insert(expected.end(), source.begin() + 50, source.begin() + 55);
  expected.insert(expected.end(), source.begin() + 40, source.begin() + 45);
  EXPECT_EQ(list.flatten(), expected);
}

TEST(PieceList, HandlesStayValidWhileMoreIsCopied) {
  PieceList list;
  const std::size_t first = list.copy(Bytes(8, 0));
  for (int i = 0; i < 1000; ++i) list.copy(counting(64, static_cast<std::uint8_t>(i)));  // the buffer moves
  const std::size_t last = list.copy(Bytes(8, 0));
  list.put32(first + 2, 0x04030201);
  list.put32(last + 4, 0xDDCCBBAA);
  const Bytes all = list.flatten();
  ASSERT_EQ(all.size(), 8u + 64000u + 8u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 8), (Bytes{0, 0, 1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(Bytes(all.end() - 8, all.end()), (Bytes{0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(PieceList, AppendsAnotherListByReference) {
  const Bytes source = counting(40);
  PieceList inner;
  inner.view(ByteView(source).subspan(0, 16));
  inner.copy(Bytes{9, 9});
  inner.view(ByteView(source).subspan(16, 8));
  PieceList outer;
  outer.copy(Bytes{1});
  outer.append(inner);
  outer.zeros(2);
  Bytes expected{1};
  expected.insert(expected.end(), source.begin(), source.begin() + 16);
  expected.insert(expected.end(), {9, 9});
  expected.insert(expected.end(), source.begin() + 16, source.begin() + 24);
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(outer.flatten(), expected);
  EXPECT_EQ(outer.size(), expected.size());
}

TEST(SavePieces, FileHoldsThePiecesInOrderWhateverTheirSizes) {
  const std::string dir = (std::filesystem::temp_directory_path() / ("pieces_" + std::to_string(testsupport::processId()))).string();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/book.xls";
  const Bytes big = counting(300 * 1024, 7);
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // taken from `big` one after another, wrapping around
  };
  const Case cases[] = {
      {"nothing", {}},
      {"one large piece", {300 * 1024}},
      {"around the gathering limit", {3, 64 * 1024 - 1, 64 * 1024, 5, 100 * 1024, 1}},
      {"many short pieces, more than one buffer", std::vector<std::size_t>(2000, 200)},
      {"short pieces between large ones", {70 * 1024, 10, 20, 70 * 1024, 30, 120 * 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ByteView> pieces;
    Bytes expected;
    std::size_t at = 0;
    for (std::size_t n : c.sizes) {
      if (at + n > big.size()) at = 0;
      pieces.push_back(ByteView(big).subspan(at, n));
      expected.insert(expected.end(), big.begin() + static_cast<std::ptrdiff_t>(at), big.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    workbook::saveFileAtomically(path, pieces);
    EXPECT_EQ(workbook::readWholeFile(path), expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
