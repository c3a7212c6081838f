// Pieces copied into the list live in one growing buffer and are addressed by offset, so that
// copies may follow each other without invalidating earlier ones; views() resolves the offsets
// once the list is complete.
#include "workbook/PieceList.h"

namespace workbook {

std::size_t PieceList::copy(ByteView bytes) {
  const std::size_t handle = own_.size();
  own_.insert(own_.end(), bytes.begin(), bytes.end());
  addOwn(bytes.size());
  return handle;
}

void PieceList::zeros(std::size_t count) {
  own_.resize(own_.size() + count, 0);
  addOwn(count);
}

void PieceList::addOwn(std::size_t count) {
  if (count == 0) return;
  size_ += count;
  const std::size_t start = own_.size() - count;
  if (!pieces_.empty() && !pieces_.back().data && pieces_.back().at + pieces_.back().size == start) {
    pieces_.back().size += count;
    return;
  }
  pieces_.push_back({nullptr, start, count});
}

void PieceList::put32(std::size_t handle, std::uint32_t value) { ByteWriter::put32(own_, handle, value); }

void PieceList::append(const PieceList& other) {
  for (const Piece& p : other.pieces_) view(other.resolve(p));
}

ByteView PieceList::resolve(const Piece& p) const {
  return p.data ? ByteView(p.data, p.size) : ByteView(own_).subspan(p.at, p.size);
}

std::vector<ByteView> PieceList::views() const {
  std::vector<ByteView> out;
  out.reserve(pieces_.size());
  for (const Piece& p : pieces_)
    if (p.size) out.push_back(resolve(p));
  return out;
}

Bytes PieceList::flatten() const {
  Bytes out;
  appendTo(out);
  return out;
}

void PieceList::appendTo(Bytes& out) const {
  out.reserve(out.size() + size_);
  for (const Piece& p : pieces_) {
    ByteView v = resolve(p);
    out.insert(out.end(), v.begin(), v.end());
  }
}

}  // namespace workbook
