#pragma once
// A BIFF8 Workbook stream in memory: its sheets, their cells, and single-cell changes written back
// with every untouched record byte for byte and every stored stream offset recomputed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workbook/BiffRecord.h"
#include "workbook/PieceList.h"
#include "workbook/SheetCells.h"
#include "workbook/Sst.h"

namespace workbook {

inline constexpr const char* kTextWrongVersion = "Template file is saved with an invalid Excel version";
inline constexpr const char* kTextPasswordProtected = "File is password protected";
inline constexpr const char* kTextRecordsInvalid = "Error reading Excel records. File invalid";

// The stream does not start with a BIFF8 BOF (older or newer BIFF, or no BOF at all).
class WrongVersionError : public Error {
 public:
  WrongVersionError() : Error(kTextWrongVersion) {}
};

// The globals carry FILEPASS: everything after it is encrypted.
class PasswordProtectedError : public Error {
 public:
  PasswordProtectedError() : Error(kTextPasswordProtected) {}
};

// A sheet that refuses a cell: a chart sheet, macro sheet, dialog sheet, VBA module or anything
// else that is no worksheet.
class NotWorksheetError : public Error {
 public:
  using Error::Error;
};

// Only a Worksheet takes cells. A dialog sheet is stored like a worksheet (BOUNDSHEET type 0,
// worksheet BOF) and told apart by the dialog flag of its WSBOOL record.
enum class SheetKind { Worksheet, MacroSheet, Chart, VbaModule, DialogSheet, Other };

struct SheetInfo {
  std::string name;           // UTF-8
  SheetKind kind = SheetKind::Other;
  std::uint8_t visibility = 0;  // 0 visible, 1 hidden, 2 very hidden
};

// What a cell is set to.
struct CellValue {
  enum class Kind { Number, Text, Boolean };
  Kind kind = Kind::Number;
  double number = 0;
  std::string text;  // UTF-8
  bool boolean = false;
};

class XlsWorkbook {
 public:
  // Takes a Workbook stream. Throws WrongVersionError, PasswordProtectedError, or FormatError when
  // the globals' records run past the stream, a sheet's offset does not point at its BOF, or the
  // string table cannot be read. A sheet's own records are checked when it is first edited or read
  // (setCell(), cells() throw FormatError then); a sheet neither edited nor read is written back
  // as it lies.
  static XlsWorkbook fromStream(Bytes stream);
  // The same over bytes owned by the caller, which must stay unchanged while the workbook lives.
  static XlsWorkbook fromView(ByteView stream);

  XlsWorkbook(XlsWorkbook&&) = default;
  XlsWorkbook& operator=(XlsWorkbook&&) = default;
  XlsWorkbook(const XlsWorkbook&) = delete;
  XlsWorkbook& operator=(const XlsWorkbook&) = delete;

  // The stream with all changes; the input unchanged when nothing was set.
  Bytes toStream() const;
  // The same as pieces: views of the stream as read for everything kept, copies of what changed.
  // Valid while the workbook (and the stream it views) lives and no cell is set.
  PieceList toPieces() const;

  // Sheets in workbook order (BOUNDSHEET order, the order of the tabs).
  const std::vector<SheetInfo>& sheets() const { return sheetInfos_; }

  // Sets cell (row, col), zero-based, of sheet `sheet` (index into sheets()). A text goes into the
  // shared string table (an identical entry is reused). Throws NotWorksheetError when the sheet is
  // no worksheet, ArrayCellError for a cell of an array formula or data table and Error for an
  // index out of range; on any throw the workbook is as before.
  void setCell(std::size_t sheet, std::uint16_t row, std::uint16_t col, const CellValue& value);

  // Every cell of a sheet with texts resolved (for the tool's dump and for tests).
  std::vector<CellInfo> cells(std::size_t sheet) const;
  // The cells of one column (from 0) of a sheet, texts resolved (for looking a value up).
  std::vector<CellInfo> columnCells(std::size_t sheet, std::uint16_t col) const;
  std::vector<std::string> sharedStrings() const;

 private:
  XlsWorkbook() = default;
  std::vector<ByteView> sstPieces(std::size_t& sstIndex) const;
  // The records of substream `sub`, split from the stream when first asked for: an entry splits
  // only the sheet it changes.
  RecordList& sheetRecords(std::size_t sub) const;
  std::uint32_t sharedStringIndex(const std::u16string& text, bool& append) const;
  void updateSharedStrings(const std::u16string* appended, std::uint32_t addedRefs, std::uint32_t removedRefs);

  Bytes owned_;       // the stream when the workbook owns it
  ByteView stream_;   // the stream, owned_ or the caller's
  mutable StreamLayout layout_;  // the last sheet's end is found when it is split (sheetRecords())
  RecordList globals_;
  std::vector<SheetInfo> sheetInfos_;
  std::vector<std::size_t> sheetSubstream_;  // parallel to sheetInfos_: index into layout_.substreams
  std::vector<bool> isCellXf_;
  mutable std::vector<std::optional<RecordList>> records_;  // parallel to layout_.substreams, see sheetRecords()
  std::vector<bool> edited_;         // parallel to layout_.substreams: written from records_
  std::optional<std::uint16_t> extSstBucketSize_;  // set when EXTSST must be rebuilt
  std::vector<SstPosition> sstPositions_;          // where each string of the SST starts
};

}  // namespace workbook
