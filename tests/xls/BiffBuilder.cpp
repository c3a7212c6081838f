#include "tests/xls/BiffBuilder.h"

#include <bit>
#include <cstring>
#include <map>
#include <set>

namespace xlstest {

namespace {

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
std::uint32_t get32(const Bytes& b, std::size_t at) { return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16); }

Bytes cell(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  Bytes b;
  put16(b, row);
  put16(b, col);
  put16(b, xf);
  return b;
}

void emit(Bytes& out, std::uint16_t sid, const Bytes& body) {
  put16(out, sid);
  put16(out, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

Bytes bof(std::uint16_t vers, std::uint16_t dt) {
  Bytes b;
  put16(b, vers);
  put16(b, dt);
  b.resize(16, 0);
  return b;
}

bool isCell(std::uint16_t sid) {
  static const std::set<std::uint16_t> kCells{0x0006, 0x0203, 0x027E, 0x0204, 0x00FD, 0x00D6, 0x0205, 0x0201, 0x00BD, 0x00BE};
  return kCells.count(sid) != 0;
}

struct Positioned {
  std::size_t pos;
  std::uint16_t sid;
  Bytes body;
};

std::vector<Positioned> scan(const Bytes& s) {
  std::vector<Positioned> out;
  std::size_t pos = 0;
  while (pos + 4 <= s.size()) {
    std::uint16_t sid = get16(s, pos), len = get16(s, pos + 2);
    if (pos + 4 + len > s.size()) break;
    out.push_back({pos, sid, Bytes(s.begin() + pos + 4, s.begin() + pos + 4 + len)});
    pos += 4 + len;
  }
  return out;
}

// Start offsets (absolute) of every SST string, read independently of the engine.
std::vector<std::size_t> sstStringStarts(const std::vector<Positioned>& recs, std::size_t sstIndex) {
  std::vector<std::size_t> starts;
  std::size_t k = sstIndex, off = 8;
  auto avail = [&] { return recs[k].body.size() - off; };
  auto next = [&] {
    ++k;
    off = 0;
    if (k >= recs.size() || recs[k].sid != 0x003C) throw std::runtime_error("SST ends inside a string");
  };
  auto raw = [&](std::size_t n) {
    while (n > 0) {
      if (avail() == 0) next();
      std::size_t t = std::min(n, avail());
      off += t;
      n -= t;
    }
  };
  auto u8 = [&] {
    if (avail() == 0) next();
    return recs[k].body[off++];
  };
  for (;;) {
    while (avail() == 0) {
      if (k + 1 >= recs.size() || recs[k + 1].sid != 0x003C) return starts;
      next();
    }
    starts.push_back(recs[k].pos + 4 + off);
    std::uint16_t cch = u8();
    cch = static_cast<std::uint16_t>(cch | (u8() << 8));
    std::uint8_t flags = u8();
    std::size_t runs = 0, ext = 0;
    if (flags & 8) runs = u8() | (u8() << 8);
    if (flags & 4) {
      for (int i = 0; i < 4; ++i) ext |= static_cast<std::size_t>(u8()) << (8 * i);
    }
    bool high = flags & 1;
    while (cch > 0) {
      if (avail() == 0) {
        next();
        high = recs[k].body[off++] & 1;
      }
      std::size_t w = high ? 2 : 1;
      std::size_t t = std::min<std::size_t>(cch, avail() / w);
      off += t * w;
      cch = static_cast<std::uint16_t>(cch - t);
    }
    raw(runs * 4 + ext);
  }
}

}  // namespace

Rec number(std::uint16_t r, std::uint16_t c, std::uint16_t xf, double v) {
  Bytes b = cell(r, c, xf);
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  put32(b, static_cast<std::uint32_t>(bits));
  put32(b, static_cast<std::uint32_t>(bits >> 32));
  return {0x0203, b};
}
Rec rk(std::uint16_t r, std::uint16_t c, std::uint16_t xf, std::int32_t v) {
  Bytes b = cell(r, c, xf);
  put32(b, (static_cast<std::uint32_t>(v) << 2) | 2);
  return {0x027E, b};
}
Rec labelSst(std::uint16_t r, std::uint16_t c, std::uint16_t xf, std::uint32_t sst) {
  Bytes b = cell(r, c, xf);
  put32(b, sst);
  return {0x00FD, b};
}
Rec label(std::uint16_t r, std::uint16_t c, std::uint16_t xf, const std::string& s) {
  Bytes b = cell(r, c, xf);
  put16(b, static_cast<std::uint16_t>(s.size()));
  b.push_back(0);
  b.insert(b.end(), s.begin(), s.end());
  return {0x0204, b};
}
Rec boolErr(std::uint16_t r, std::uint16_t c, std::uint16_t xf, bool v) {
  Bytes b = cell(r, c, xf);
  b.push_back(v ? 1 : 0);
  b.push_back(0);
  return {0x0205, b};
}
Rec blank(std::uint16_t r, std::uint16_t c, std::uint16_t xf) { return {0x0201, cell(r, c, xf)}; }
Rec mulRk(std::uint16_t r, std::uint16_t c, std::vector<std::pair<std::uint16_t, std::int32_t>> items) {
  Bytes b;
  put16(b, r);
  put16(b, c);
  for (auto [xf, v] : items) {
    put16(b, xf);
    put32(b, (static_cast<std::uint32_t>(v) << 2) | 2);
  }
  put16(b, static_cast<std::uint16_t>(c + items.size() - 1));
  return {0x00BD, b};
}
Rec mulBlank(std::uint16_t r, std::uint16_t c, std::vector<std::uint16_t> xfs) {
  Bytes b;
  put16(b, r);
  put16(b, c);
  for (auto xf : xfs) put16(b, xf);
  put16(b, static_cast<std::uint16_t>(c + xfs.size() - 1));
  return {0x00BE, b};
}
Rec formula(std::uint16_t r, std::uint16_t c, std::uint16_t xf, Bytes rgce, bool stringResult) {
  Bytes b = cell(r, c, xf);
  if (stringResult) {
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  } else {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(42.0);
    put32(b, static_cast<std::uint32_t>(bits));
    put32(b, static_cast<std::uint32_t>(bits >> 32));
  }
  bool shared = !rgce.empty() && rgce[0] == 0x01;
  put16(b, shared ? 0x0008 : 0);
  put32(b, 0);
  put16(b, static_cast<std::uint16_t>(rgce.size()));
  b.insert(b.end(), rgce.begin(), rgce.end());
  return {0x0006, b};
}
Bytes ptgExp(std::uint16_t r, std::uint16_t c) {
  Bytes b{0x01};
  put16(b, r);
  put16(b, c);
  return b;
}
static Rec refRecord(std::uint16_t sid, std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1, Bytes tail) {
  Bytes b;
  put16(b, r0);
  put16(b, r1);
  b.push_back(c0);
  b.push_back(c1);
  b.insert(b.end(), tail.begin(), tail.end());
  return {sid, b};
}
// Shared formula "=RC[-1]*2" style: PtgRefN(0x2C) rw 0 col 0xFFFF(relative), PtgInt 2, PtgMul.
Rec shrFmla(std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1, std::uint8_t uses) {
  return refRecord(0x04BC, r0, r1, c0, c1, {0, uses, 9, 0, 0x2C, 0, 0, 0xFF, 0xFF, 0x1E, 2, 0, 0x05});
}
Rec array(std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1) {
  return refRecord(0x0221, r0, r1, c0, c1, {0, 0, 0, 0, 0, 0, 3, 0, 0x1E, 1, 0});
}
Rec table(std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1) {
  return refRecord(0x0236, r0, r1, c0, c1, {0, 0, 0, 0, 0, 0, 0, 0});
}
Rec stringRec(const std::string& s) {
  Bytes b;
  put16(b, static_cast<std::uint16_t>(s.size()));
  b.push_back(0);
  b.insert(b.end(), s.begin(), s.end());
  return {0x0207, b};
}
Rec colInfo(std::uint16_t c0, std::uint16_t c1, std::uint16_t xf) {
  Bytes b;
  put16(b, c0);
  put16(b, c1);
  put16(b, 2340);
  put16(b, xf);
  put16(b, 0);
  put16(b, 0);
  return {0x007D, b};
}
Rec row(std::uint16_t r, std::uint16_t colMic, std::uint16_t colMac, std::uint16_t xf, bool formatted) {
  Bytes b;
  put16(b, r);
  put16(b, colMic);
  put16(b, colMac);
  put16(b, 0x00FF);
  put32(b, 0);
  put16(b, static_cast<std::uint16_t>(0x0100 | (formatted ? 0x0080 : 0)));
  put16(b, xf);
  return {0x0208, b};
}

std::vector<Rec> embeddedChart(std::uint16_t values) {
  std::vector<Rec> out;
  out.push_back({0x0809, bof(0x0600, 0x20)});
  Bytes units;
  put16(units, 0);
  out.push_back({0x1001, units});                       // UNITS
  out.push_back({0x1002, Bytes(16, 0)});                // CHART: position and size
  Bytes dim(14, 0);
  set32(dim, 4, values);
  dim[10] = 1;
  out.push_back({0x0200, dim});                         // DIMENSIONS of the series data
  for (std::uint16_t r = 0; r < values; ++r) {
    Bytes index;
    put16(index, 1);
    out.push_back({0x1065, index});                     // SIINDEX: values
    out.push_back(number(r, 0, 0, r + 0.5));
  }
  out.push_back({0x000A, {}});
  return out;
}

static Bytes buildSheet(const Sheet& sh, std::size_t start) {
  Bytes out;
  emit(out, 0x0809, bof(0x0600, sh.bofType));
  if (sh.bofType != 0x10) {
    emit(out, 0x1002, Bytes(16, 0));
    emit(out, 0x000A, {});
    return out;
  }
  std::map<std::uint16_t, std::vector<const Rec*>> rows;     // cells by row
  std::map<std::uint16_t, const Rec*> rowRecs;
  std::uint16_t c0 = 0xFFFF, c1 = 0;
  std::uint16_t lastRow = 0;
  for (const Rec& r : sh.cells) {
    // STRING, SHRFMLA, ARRAY and TABLE belong to the FORMULA before them.
    std::uint16_t rw = (isCell(r.sid) || r.sid == 0x0208) ? get16(r.body, 0) : lastRow;
    lastRow = rw;
    if (r.sid == 0x0208) {
      rowRecs[rw] = &r;
      rows[rw];
      continue;
    }
    rows[rw].push_back(&r);
    if (isCell(r.sid)) {
      c0 = std::min(c0, get16(r.body, 2));
      std::uint16_t last = (r.sid == 0x00BD || r.sid == 0x00BE) ? get16(r.body, r.body.size() - 2) : get16(r.body, 2);
      c1 = std::max<std::uint16_t>(c1, static_cast<std::uint16_t>(last + 1));
    }
  }
  for (const auto& [after, r] : sh.afterRow) {
    rows[after];
    c0 = std::min(c0, get16(r.body, 2));
    std::uint16_t last = (r.sid == 0x00BD || r.sid == 0x00BE) ? get16(r.body, r.body.size() - 2) : get16(r.body, 2);
    c1 = std::max<std::uint16_t>(c1, static_cast<std::uint16_t>(last + 1));
  }
  std::map<std::uint16_t, std::vector<std::uint16_t>> blocks;
  for (auto& [rw, _] : rows) blocks[rw >> 5].push_back(rw);
  std::size_t indexAt = 0;
  if (sh.withIndex) {
    indexAt = out.size();
    Bytes ix(16 + 4 * blocks.size(), 0);
    if (!rows.empty()) {
      set32(ix, 4, rows.begin()->first);
      set32(ix, 8, rows.rbegin()->first + 1u);
    }
    emit(out, 0x020B, ix);
  }
  std::size_t defCol = out.size();
  emit(out, 0x0055, {8, 0});
  for (const Rec& r : sh.beforeCells) emit(out, r.sid, r.body);
  Bytes dim(14, 0);
  if (!rows.empty()) {
    set32(dim, 0, rows.begin()->first);
    set32(dim, 4, rows.rbegin()->first + 1u);
    dim[8] = static_cast<std::uint8_t>(c0), dim[9] = static_cast<std::uint8_t>(c0 >> 8);
    dim[10] = static_cast<std::uint8_t>(c1), dim[11] = static_cast<std::uint8_t>(c1 >> 8);
  }
  emit(out, 0x0200, dim);
  std::size_t blockNo = 0;
  for (auto& [_, rws] : blocks) {
    std::size_t firstRow = out.size();
    for (std::uint16_t rw : rws) {
      if (rowRecs.count(rw)) {
        emit(out, 0x0208, rowRecs[rw]->body);
      } else {
        std::uint16_t mic = rows[rw].empty() ? 0 : get16(rows[rw].front()->body, 2);
        emit(out, 0x0208, row(rw, mic, static_cast<std::uint16_t>(mic + 1)).body);
      }
    }
    std::size_t prev = firstRow + 20;
    Bytes db(4, 0);
    for (std::uint16_t rw : rws) {
      std::size_t here = out.size();
      put16(db, static_cast<std::uint16_t>(here - prev));
      prev = here;
      for (const Rec* r : rows[rw]) emit(out, r->sid, r->body);
      for (const auto& [after, r] : sh.afterRow)
        if (after == rw) emit(out, r.sid, r.body);
    }
    if (sh.withIndex) {
      set32(db, 0, static_cast<std::uint32_t>(out.size() - firstRow));
      set32(out, indexAt + 4 + 16 + 4 * blockNo, static_cast<std::uint32_t>(start + out.size()));
      emit(out, 0x00D7, db);
    }
    ++blockNo;
  }
  if (sh.withIndex) set32(out, indexAt + 4 + 12, static_cast<std::uint32_t>(start + defCol));
  for (const Rec& r : sh.afterCells) emit(out, r.sid, r.body);
  emit(out, 0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  emit(out, 0x000A, {});
  return out;
}

Bytes build(const Book& book) {
  Bytes out;
  emit(out, 0x0809, bof(book.biffVersion, 0x0005));
  if (book.filePass) emit(out, 0x002F, {0, 0, 1, 0, 1, 0, 0, 0});
  for (std::size_t i = 0; i < 15 + book.cellXfCount; ++i) {
    Bytes xf(20, 0);
    xf[4] = i < 15 ? 0xF5 : 0x01;
    xf[5] = i < 15 ? 0xFF : 0x00;
    emit(out, 0x00E0, xf);
  }
  std::vector<std::size_t> boundAt;
  for (const Sheet& sh : book.sheets) {
    boundAt.push_back(out.size());
    Bytes b(4, 0);
    b.push_back(0);
    b.push_back(sh.dt);
    b.push_back(static_cast<std::uint8_t>(sh.name.size()));
    b.push_back(0);
    b.insert(b.end(), sh.name.begin(), sh.name.end());
    emit(out, 0x0085, b);
  }
  if (book.withSst) {
    std::size_t sstAt = out.size();
    std::vector<Bytes> pieces(1);
    put32(pieces[0], static_cast<std::uint32_t>(book.strings.size()));
    put32(pieces[0], static_cast<std::uint32_t>(book.strings.size()));
    for (const std::string& s : book.strings) {
      if (book.sstRecordLimit - pieces.back().size() < 4) pieces.emplace_back();
      put16(pieces.back(), static_cast<std::uint16_t>(s.size()));
      pieces.back().push_back(0);
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (pieces.back().size() == book.sstRecordLimit) pieces.push_back(Bytes{0});
        pieces.back().push_back(static_cast<std::uint8_t>(s[i]));
      }
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) emit(out, k ? 0x003C : 0x00FC, pieces[k]);
    std::vector<Positioned> recs = scan(out);
    std::size_t sstIndex = 0;
    while (recs[sstIndex].pos != sstAt) ++sstIndex;
    std::vector<std::size_t> starts = sstStringStarts(recs, sstIndex);
    Bytes ext;
    put16(ext, 8);
    for (std::size_t i = 0; i < starts.size(); i += 8) {
      std::size_t rec = sstIndex;
      while (rec + 1 < recs.size() && recs[rec + 1].pos + 4 <= starts[i]) ++rec;
      put32(ext, static_cast<std::uint32_t>(starts[i]));
      put16(ext, static_cast<std::uint16_t>(starts[i] - recs[rec].pos));
      put16(ext, 0);
    }
    emit(out, 0x00FF, ext);
  }
  emit(out, 0x000A, {});
  for (std::size_t k = 0; k < book.sheets.size(); ++k) {
    set32(out, boundAt[k] + 4, static_cast<std::uint32_t>(out.size()));
    Bytes sheet = buildSheet(book.sheets[k], out.size());
    out.insert(out.end(), sheet.begin(), sheet.end());
  }
  return out;
}

std::vector<Rec> records(const Bytes& stream) {
  std::vector<Rec> out;
  for (auto& p : scan(stream)) out.push_back({p.sid, p.body});
  return out;
}

std::string checkOffsets(const Bytes& stream) {
  std::vector<Positioned> recs = scan(stream);
  std::map<std::size_t, std::size_t> at;  // position -> record index
  for (std::size_t i = 0; i < recs.size(); ++i) at[recs[i].pos] = i;
  auto recordAt = [&](std::size_t pos) -> const Positioned* {
    auto it = at.find(pos);
    return it == at.end() ? nullptr : &recs[it->second];
  };
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].sid == 0x00FC) {
      std::vector<std::size_t> starts = sstStringStarts(recs, i);
      std::size_t e = i + 1;
      while (e < recs.size() && recs[e].sid == 0x003C) ++e;
      if (e < recs.size() && recs[e].sid == 0x00FF) {
        const Bytes& x = recs[e].body;
        std::size_t dsst = get16(x, 0);
        std::size_t buckets = (x.size() - 2) / 8;
        if (dsst == 0 || buckets != (starts.size() + dsst - 1) / dsst) return "EXTSST bucket count";
        for (std::size_t b = 0; b < buckets; ++b) {
          std::size_t ib = get32(x, 2 + 8 * b), cb = get16(x, 6 + 8 * b);
          if (ib != starts[b * dsst]) return "EXTSST ib of bucket " + std::to_string(b);
          const Positioned* holder = recordAt(ib - cb);
          if (!holder || (holder->sid != 0x00FC && holder->sid != 0x003C)) return "EXTSST cbOffset of bucket " + std::to_string(b);
        }
      }
    }
    if (recs[i].sid != 0x0085) continue;
    std::size_t bofPos = get32(recs[i].body, 0);
    const Positioned* b = recordAt(bofPos);
    if (!b || b->sid != 0x0809) return "BOUNDSHEET offset " + std::to_string(bofPos) + " is no BOF";
    // Walk the sheet.
    std::size_t k = at[bofPos];
    int depth = 0;
    const Positioned* index = nullptr;
    std::size_t defCol = 0;
    std::vector<std::size_t> dbcells;
    std::size_t blockStart = k;
    for (; k < recs.size(); ++k) {
      const Positioned& r = recs[k];
      if (r.sid == 0x0809) ++depth;
      if (r.sid == 0x000A && --depth == 0) break;
      if (depth != 1) continue;
      if (r.sid == 0x020B && !index) index = &r;
      if (r.sid == 0x0055) defCol = r.pos;
      if (r.sid != 0x00D7) continue;
      dbcells.push_back(r.pos);
      std::vector<const Positioned*> rowsInBlock;
      for (std::size_t j = blockStart; j < k; ++j)
        if (recs[j].sid == 0x0208) rowsInBlock.push_back(&recs[j]);
      blockStart = k + 1;
      std::size_t back = get32(r.body, 0);
      if (rowsInBlock.empty()) continue;
      if (r.pos - back != rowsInBlock.front()->pos) return "DBCELL at " + std::to_string(r.pos) + ": dbRtrw";
      if ((r.body.size() - 4) / 2 != rowsInBlock.size()) return "DBCELL at " + std::to_string(r.pos) + ": row count";
      std::size_t p = rowsInBlock.front()->pos + 4 + rowsInBlock.front()->body.size();
      for (std::size_t n = 0; n < rowsInBlock.size(); ++n) {
        p += get16(r.body, 4 + 2 * n);
        const Positioned* c = recordAt(p);
        if (!c) return "DBCELL at " + std::to_string(r.pos) + ": rgdb[" + std::to_string(n) + "] off a record";
        if (isCell(c->sid) && get16(c->body, 0) != get16(rowsInBlock[n]->body, 0) && get16(rowsInBlock[n]->body, 2) != get16(rowsInBlock[n]->body, 4))
          return "DBCELL at " + std::to_string(r.pos) + ": rgdb[" + std::to_string(n) + "] not at its row";
      }
    }
    if (index) {
      std::size_t n = (index->body.size() - 16) / 4;
      if (n != dbcells.size()) return "INDEX lists " + std::to_string(n) + " DBCELLs, sheet has " + std::to_string(dbcells.size());
      for (std::size_t d = 0; d < n; ++d)
        if (get32(index->body, 16 + 4 * d) != dbcells[d]) return "INDEX rgibRw[" + std::to_string(d) + "]";
      if (defCol && get32(index->body, 12) != defCol) return "INDEX ibXF";
    }
  }
  return {};
}

}  // namespace xlstest
