// The record list under edits: undoing a failed edit, the rows it keeps, and writing it as pieces.
#include <gtest/gtest.h>

#include <functional>

#include "workbook/BiffRecord.h"
#include "workbook/PieceList.h"

namespace {

using workbook::Bytes;
using workbook::RecordList;

// BOF, ROW 3, NUMBER (3,0), LABELSST (3,1), a 1-byte record, EOF.
Bytes sampleStream() {
  Bytes s;
  workbook::writeRecord(s, 0x0809, Bytes{0x00, 0x06, 0x10, 0x00});
  workbook::writeRecord(s, 0x0208, Bytes{3, 0, 0, 0, 2, 0, 0xFF, 0, 0, 0, 0, 0, 0, 1, 15, 0});
  workbook::writeRecord(s, 0x0203, Bytes{3, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  workbook::writeRecord(s, 0x00FD, Bytes{3, 0, 1, 0, 15, 0, 7, 0, 0, 0});
  workbook::writeRecord(s, 0x0012, Bytes{1});
  workbook::writeRecord(s, 0x000A, {});
  return s;
}

Bytes written(const RecordList& list) {
  Bytes out;
  list.writeTo(out);
  return out;
}

// counts() recomputed from the records.
void expectCountsHold(const RecordList& list) {
  RecordList::Counts c;
  for (std::size_t i = 0; i < list.size(); ++i) {
    c.bof += list.sid(i) == 0x0809;
    c.eof += list.sid(i) == 0x000A;
    c.dbcell += list.sid(i) == 0x00D7;
    c.arrayOrTable += list.sid(i) == 0x0221 || list.sid(i) == 0x0236;
  }
  EXPECT_EQ(list.counts().bof, c.bof);
  EXPECT_EQ(list.counts().eof, c.eof);
  EXPECT_EQ(list.counts().dbcell, c.dbcell);
  EXPECT_EQ(list.counts().arrayOrTable, c.arrayOrTable);
}

TEST(RecordList, RollbackRestoresTheListAfterAnyMixOfChanges) {
  const Bytes stream = sampleStream();
  struct Case {
    const char* name;
    std::function<void(RecordList&)> change;
  };
  const Case cases[] = {
      {"replace", [](RecordList& l) { l.replace(2, 0x027E, Bytes{3, 0, 0, 0, 15, 0, 2, 0, 0, 0}); }},
      {"insert then erase it", [](RecordList& l) { l.insert(3, 0x0201, Bytes{3, 0, 5, 0, 15, 0}); l.erase(3); }},
      {"erase two, insert, replace the insert",
       [](RecordList& l) {
         l.erase(2, 2);
         l.insert(2, 0x0201, Bytes{3, 0, 5, 0, 15, 0});
         l.replace(2, 0x0201, Bytes{3, 0, 6, 0, 15, 0});
       }},
      {"append and replace the first", [](RecordList& l) {
         l.append(0x0201, Bytes{9, 0, 0, 0, 15, 0});
         l.replace(0, 0x0809, Bytes{0x00, 0x06, 0x10, 0x00});
       }},
      {"DBCELLs in, EOF out, BOF replaced", [](RecordList& l) {
         l.insert(4, 0x00D7, Bytes(6, 0));
         l.insert(4, 0x00D7, Bytes(6, 0));
         l.insert(2, 0x0221, Bytes(14, 0));
         l.replace(3, 0x0236, Bytes(16, 0));
         l.erase(8);
         l.replace(0, 0x0012, Bytes{1});
         EXPECT_FALSE(l.flat());
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordList list = RecordList::scan(stream, 0, stream.size(), "test");
    list.replace(4, 0x0012, Bytes{2});  // a change from before the checkpoint stays
    const Bytes before = written(list);
    list.checkpoint();
    c.change(list);
    expectCountsHold(list);
    list.rollback();
    EXPECT_EQ(written(list), before);
    EXPECT_EQ(list.size(), 6u);
    expectCountsHold(list);
    EXPECT_TRUE(list.flat());
    // Without a checkpoint nothing is recorded: a later rollback changes nothing.
    c.change(list);
    const Bytes changed = written(list);
    list.rollback();
    EXPECT_EQ(written(list), changed);
  }
}

TEST(RecordList, CommitKeepsTheChanges) {
  const Bytes stream = sampleStream();
  RecordList list = RecordList::scan(stream, 0, stream.size(), "test");
  list.checkpoint();
  list.erase(3);
  list.commit();
  list.rollback();
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.sid(3), 0x0012);
}

TEST(RecordList, KeepsTheRowOfScannedAndOfNewRecords) {
  const Bytes stream = sampleStream();
  RecordList list = RecordList::scan(stream, 0, stream.size(), "test");
  EXPECT_EQ(list.row(1), 3);   // ROW
  EXPECT_EQ(list.row(3), 3);   // LABELSST
  EXPECT_EQ(list.row(4), 0);   // a body too short to hold a row
  list.replace(2, 0x0203, Bytes{0x10, 0x01, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  list.insert(0, 0x0201, Bytes{0x34, 0x12, 0, 0, 15, 0});
  EXPECT_EQ(list.row(3), 0x0110);
  EXPECT_EQ(list.row(0), 0x1234);
}

TEST(RecordList, WritesUnchangedRunsAsViewsOfTheStreamAndChangesAsCopies) {
  const Bytes stream = sampleStream();
  RecordList list = RecordList::scan(stream, 0, stream.size(), "test");
  list.replace(2, 0x0203, Bytes{3, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0x40});
  workbook::PieceList pieces;
  for (std::size_t i = 0; i < list.size(); ++i) list.writeRecord(i, pieces);
  EXPECT_EQ(pieces.flatten(), written(list));
  const auto views = pieces.views();
  ASSERT_EQ(views.size(), 3u);  // BOF+ROW, the new NUMBER, LABELSST to EOF
  EXPECT_EQ(views[0].data(), stream.data());
  EXPECT_EQ(views[2].data(), stream.data() + (views[0].size() + views[1].size()));
}

}  // namespace
