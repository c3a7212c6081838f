#pragma once
// Bounds-checked little-endian reading and writing over byte buffers. Every multi-byte value in
// a compound file and in BIFF8 records is little-endian; nothing here lays a struct over bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "workbook/Errors.h"

namespace workbook {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reads little-endian values at absolute offsets of a view; a read past the end throws
// FormatError naming `where` and the offset.
class ByteReader {
 public:
  ByteReader(ByteView data, std::string where) : data_(data), where_(std::move(where)) {}

  std::size_t size() const { return data_.size(); }
  ByteView data() const { return data_; }

  std::uint8_t u8(std::size_t off) const {
    need(off, 1);
    return data_[off];
  }
  std::uint16_t u16(std::size_t off) const {
    need(off, 2);
    return static_cast<std::uint16_t>(data_[off] | (data_[off + 1] << 8));
  }
  std::uint32_t u32(std::size_t off) const {
    need(off, 4);
    return static_cast<std::uint32_t>(data_[off]) | (static_cast<std::uint32_t>(data_[off + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[off + 2]) << 16) |
           (static_cast<std::uint32_t>(data_[off + 3]) << 24);
  }
  std::uint64_t u64(std::size_t off) const {
    return static_cast<std::uint64_t>(u32(off)) | (static_cast<std::uint64_t>(u32(off + 4)) << 32);
  }
  ByteView slice(std::size_t off, std::size_t len) const {
    need(off, len);
    return data_.subspan(off, len);
  }

 private:
  void need(std::size_t off, std::size_t len) const {
    if (off > data_.size() || len > data_.size() - off)
      throw FormatError(where_ + ": read of " + std::to_string(len) + " bytes at offset " +
                        std::to_string(off) + " beyond " + std::to_string(data_.size()));
  }
  ByteView data_;
  std::string where_;
};

// Appends little-endian values to a buffer, or overwrites them at an offset already written.
class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}

  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void bytes(ByteView v) { out_.insert(out_.end(), v.begin(), v.end()); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  std::size_t size() const { return out_.size(); }

  static void put16(Bytes& b, std::size_t off, std::uint16_t v) {
    b.at(off + 1);
    b[off] = static_cast<std::uint8_t>(v);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  static void put32(Bytes& b, std::size_t off, std::uint32_t v) {
    put16(b, off, static_cast<std::uint16_t>(v));
    put16(b, off + 2, static_cast<std::uint16_t>(v >> 16));
  }

 private:
  Bytes& out_;
};

}  // namespace workbook
