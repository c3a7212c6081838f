#pragma once
// An Office Open XML workbook (.xlsx, .xlsm) opened for an entry: the parts are found through the
// package's relationships, cells are set on a sheet, and the save writes the archive back with
// only the bytes changed that must change (see SheetPatch.h); every other entry of the archive is
// copied as it lies in the file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/Bytes.h"
#include "workbook/PieceList.h"
#include "workbook/XlsWorkbook.h"
#include "workbook/xlsx/XlsxEngine.h"
#include "workbook/xlsx/ZipArchive.h"

namespace workbook::xlsx {

// Rows and columns of a worksheet: 1,048,576 x 16,384 (A to XFD).
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxColumns = 16384;

enum class SheetType { Worksheet, Chartsheet, Dialogsheet, Macrosheet, Other };

struct XlsxSheet {
  std::string name;
  std::string part;   // zip entry name, "" when the relationship points at nothing
  SheetType type = SheetType::Other;
  std::string state;  // "visible", "hidden", "veryHidden"
  std::string sheetId;
};

struct XlsxCell {
  enum class Kind { Number, Text, Boolean, Error, Blank };
  std::uint32_t row = 0, col = 0;  // from 0
  Kind kind = Kind::Blank;
  double number = 0;
  std::string text;  // Text and Error
  bool boolean = false;
  std::uint32_t style = 0;
  bool formula = false;
};

// "The file "<path>" is damaged: <reason>".
std::string damagedText(const std::string& path, const std::string& reason);

class XlsxWorkbook {
 public:
  // Opens the workbook in `file` (kept alive by `owner`). Every entry's data is checked (size,
  // CRC, zip bombs) and the parts that lead to the sheets are read. Errors: NotWorkbookError;
  // Error with damagedText for a broken archive or part; Error for .xlsb and .ods files.
  XlsxWorkbook(ByteView file, std::shared_ptr<const void> owner, std::string path);

  const std::vector<XlsxSheet>& sheets() const { return sheets_; }
  // The cells of a worksheet in the order of the part.
  std::vector<XlsxCell> cells(std::size_t sheet) const;

  // Records a cell value for the next save (row and col from 0). NotWorksheetError when the sheet
  // takes no cells.
  void setCell(std::size_t sheet, std::uint32_t row, std::uint32_t col, const CellValue& value);

  // The archive with the recorded cells; views this object's and the file's bytes. Error with a
  // user text when a cell cannot be set (array formula, table header, pivot table) or a part
  // needed is broken.
  PieceList save();

  // Internal pieces shared with the sheet patcher.
  struct Rel {
    std::string id, type, target;  // target resolved to a part name; type's last path segment
    bool external = false;
  };
  Bytes readPart(const std::string& name) const;
  std::vector<Rel> readRels(const std::string& part) const;
  const std::string& path() const { return path_; }

 private:
  void readContentTypes();
  void readWorkbook();

  ByteView file_;
  std::shared_ptr<const void> owner_;
  std::string path_;
  ZipArchive zip_;
  std::string workbookPart_;
  std::string sharedStringsPart_, calcChainPart_;
  std::string calcChainRelId_;
  std::vector<XlsxSheet> sheets_;
  std::map<std::size_t, std::map<std::pair<std::uint32_t, std::uint32_t>, CellValue>> pending_;
  // What the last save's pieces view.
  std::vector<std::unique_ptr<NewEntryData>> written_;
};

}  // namespace workbook::xlsx
