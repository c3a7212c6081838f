#pragma once
// Changing one cell of a worksheet's records, and writing an edited worksheet with its row-block
// index (DBCELL, INDEX) recomputed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/BiffRecord.h"
#include "workbook/SheetCells.h"

namespace workbook {

// A cell inside an array formula or a data table: changing it alone would break the range.
class ArrayCellError : public Error {
 public:
  using Error::Error;
};

struct SetCellResult {
  std::uint32_t removedSstReferences = 0;  // LABELSST records that named the cell
};

// Sets cell (row, col) (zero-based) of the worksheet whose records (BOF ... EOF) are `sheet` to
// `content`, replacing whatever the cell held:
//  - an existing cell keeps its XF; a cell inside MULRK/MULBLANK splits that record (a one-cell
//    remainder becomes RK or BLANK); a FORMULA goes with its STRING; the anchor of a shared
//    formula hands SHRFMLA on to the group's next cell(s), whose formulas stay;
//  - a cell that several records name (readers take the last) is left in exactly one record, in
//    the place and with the XF of the last; the earlier records give the cell up as above;
//  - a new cell gets the XF of its ROW (when that row is formatted), else of its COLINFO, else 15;
//    `isCellXf[i]` tells whether XF i exists and is a cell XF, and a choice that is not falls
//    back to 15 or the first cell XF. The ROW record is created or widened, DIMENSIONS and the
//    INDEX row range widened; row blocks keep at most 32 rows.
// Throws ArrayCellError for a cell of an array formula or data table (nothing changed), and
// FormatError for malformed records.
SetCellResult setSheetCell(RecordList& sheet, std::uint16_t row, std::uint16_t col, const CellContent& content,
                           const std::vector<bool>& isCellXf);

// Appends the worksheet's records to `out` (whose size is the sheet's stream offset), computing
// each DBCELL from the row block before it and the INDEX from the DBCELL and DEFCOLWIDTH offsets.
void writeEditedSheet(const RecordList& sheet, Bytes& out);
// The same into pieces: unchanged records (and DBCELLs that come out as read) stay views of the
// stream the records came from; out.position() is the sheet's stream offset.
void writeEditedSheet(const RecordList& sheet, PieceList& out);

}  // namespace workbook
