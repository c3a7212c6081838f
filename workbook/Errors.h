#pragma once
// Errors of the workbook engine. Every error carries the text the user sees; FormatError also
// carries a location (stream, offset, record) for diagnostics, kept out of the user text where the
// facade maps it to one of the fixed texts.
#include <stdexcept>
#include <string>

namespace workbook {

// Root of everything the engine throws; what() is the user text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Malformed bytes: what() names where (stream, offset, record). The facade turns it into the
// fixed user text of the layer in which it arose.
class FormatError : public Error {
 public:
  using Error::Error;
};

}  // namespace workbook
