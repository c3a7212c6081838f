#pragma once
// Bytes described as a sequence of pieces instead of one buffer: long runs are views of bytes that
// already exist (the file as read), short ones are copies made for the output. A workbook of
// megabytes whose entry changes a few records is written this way without building the stream or
// the file a second time in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/Bytes.h"

namespace workbook {

class PieceList {
 public:
  // `origin`: the stream offset of the first byte, so that position() reads as a stream offset.
  explicit PieceList(std::size_t origin = 0) : origin_(origin) {}

  std::size_t size() const { return size_; }
  std::size_t position() const { return origin_ + size_; }

  // Appends bytes by reference; they must stay alive and unchanged while the list is used.
  // Bytes that continue the previous view in memory extend it.
  void view(ByteView bytes) {
    if (bytes.empty()) return;
    size_ += bytes.size();
    if (!pieces_.empty() && pieces_.back().data && pieces_.back().data + pieces_.back().size == bytes.data())
      pieces_.back().size += bytes.size();
    else
      pieces_.push_back({bytes.data(), 0, bytes.size()});
  }

  // Appends a copy and returns its handle: the offset of its first byte in the list's own buffer,
  // valid for put32().
  std::size_t copy(ByteView bytes);
  void zeros(std::size_t count);

  // Overwrites four bytes, little-endian, at `handle` in the list's own buffer (see copy()).
  void put32(std::size_t handle, std::uint32_t value);

  // Appends the pieces of `other` by reference: `other` must outlive this list and not change.
  void append(const PieceList& other);

  // The pieces in order; valid until the list changes.
  std::vector<ByteView> views() const;
  // The bytes in one buffer.
  Bytes flatten() const;
  void appendTo(Bytes& out) const;

 private:
  struct Piece {
    const std::uint8_t* data;  // nullptr: `at` is an offset into own_
    std::size_t at;
    std::size_t size;
  };
  ByteView resolve(const Piece& p) const;
  // Records the last `count` bytes of own_ as the list's next piece.
  void addOwn(std::size_t count);

  std::size_t origin_;
  std::size_t size_ = 0;
  std::vector<Piece> pieces_;
  Bytes own_;
};

}  // namespace workbook
