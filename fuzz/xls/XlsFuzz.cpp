// Any bytes as an .xls file: parse the container, read the Workbook stream, set a number and a text
// cell on the first sheet, write stream and container back, and read the result again. Every
// failure must be a workbook::Error; the written result must open. The same edit also goes the
// way the tool's save goes (the file kept as read, the stream as a view, the output as pieces),
// and both ways must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "workbook/CompoundFile.h"
#include "workbook/PieceList.h"
#include "workbook/XlsFile.h"
#include "workbook/XlsWorkbook.h"

using namespace workbook;

namespace {

void edit(XlsWorkbook& wb, std::uint16_t row, std::uint16_t col) {
  try {
    wb.setCell(0, row, col, cellValueFromText("4294967295"));
    wb.setCell(0, row, static_cast<std::uint16_t>(col + 1), cellValueFromText("DE AD BE EF"));
  } catch (const Error&) {
  }
}

// The copying way: whole streams and a whole new file in memory.
std::optional<Bytes> viaCopies(ByteView file, std::uint16_t row, std::uint16_t col) {
  try {
    CompoundFile cf = CompoundFile::parse(file);
    auto entry = cf.findRootStream("Workbook");
    if (!entry) return std::nullopt;
    XlsWorkbook wb = XlsWorkbook::fromStream(cf.streamData(*entry));
    edit(wb, row, col);
    for (std::size_t s = 0; s < wb.sheets().size(); ++s) (void)wb.cells(s);
    Bytes stream = wb.toStream();
    XlsWorkbook again = XlsWorkbook::fromStream(stream);  // what we wrote must read back
    (void)again.sheets();
    cf.setStreamData(*entry, std::move(stream));
    Bytes out = cf.serialize();
    (void)CompoundFile::parse(out);
    return out;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The tool's way: the file kept as read, the stream viewed in place, the output as pieces.
std::optional<Bytes> viaPieces(ByteView file, std::uint16_t row, std::uint16_t col) {
  try {
    CompoundFile cf = CompoundFile::fromFile(Bytes(file.begin(), file.end()));
    auto entry = cf.findRootStream("Workbook");
    if (!entry) return std::nullopt;
    XlsWorkbook wb = XlsWorkbook::fromView(cf.streamView(*entry));
    edit(wb, row, col);
    const PieceList stream = wb.toPieces();
    return cf.serializeReplacing(*entry, stream).flatten();
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the cell; the rest is the file.
  const auto row = static_cast<std::uint16_t>(data[0] * 7 % 80);
  const auto col = static_cast<std::uint16_t>(data[1] % 12);
  const ByteView file(data + 2, size - 2);
  const std::optional<Bytes> copies = viaCopies(file, row, col);
  const std::optional<Bytes> pieces = viaPieces(file, row, col);
  // Where the copying way succeeds, the tool's way must write the same file.
  if (copies && (!pieces || *pieces != *copies)) std::abort();
  return 0;
}
