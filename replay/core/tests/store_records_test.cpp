// The record store and the page sources: the index, loading on demand, use
// counts of shared images, the cached stretched image, and the page-source
// kinds the documents tell apart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "draw_fakes.h"
#include "replay_exception.h"
#include "samples.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;
using testing::TempFolder;

// The folder is declared before the store, so destruction runs in reverse and the store goes
// before the folder that holds its file.
struct Store {
  TempFolder dir;
  std::unique_ptr<RecordStore> store;
  explicit Store(const sw::DrawCommandWriter& w) {
    store = std::make_unique<RecordStore>(nullptr, dir.Write("s.dcf", w.bytes()).c_str());
    store->Open();
  }
};

// A 4 by 4 picture at 24 bits takes 4 * 3 = 12 bytes a line, already a multiple of four, hence 48
// raw bytes. The return value is what StretchDIBitsRef takes to name this image.
uint32_t WriteImage(sw::DrawCommandWriter& w) {
  sw::StretchDIBitsCall c;
  c.geometry.clip = {0, 0, 4, 4};
  c.info = sw::DibInfo(4, 4, 24);
  c.pixels.coding = sw::DibPixels::Coding::kRaw;
  c.pixels.raw.assign(48, 1);
  return w.StretchDIBits(c);
}

TEST(StoreIndex, HeaderOnlyFileHasNoRecords) {
  sw::DrawCommandWriter w;
  Store s(w);
  EXPECT_EQ(s.store->RecordCount(), 0u);
  EXPECT_THROW(s.store->LoadRecord(0), rx::InvalidArg);
  // Loading past the end throws, but unloading past the end is accepted without effect on the
  // caller.
  EXPECT_NO_THROW(s.store->UnloadRecord(5));
}

TEST(StoreIndex, EndMarkEndsTheIndexAndOffsetsAreKept) {
  sw::DrawCommandWriter w;
  const uint32_t a = w.Pixel(1, 1, 13, 0);
  const uint32_t b = w.ClearState();
  const uint32_t c = w.PixelRect(0, 0, 1, 1, 13, 0);
  w.End();
  w.Pixel(2, 2, 13, 0);  // behind the end mark: never indexed
  Store s(w);
  ASSERT_EQ(s.store->RecordCount(), 3u);
  EXPECT_EQ(s.store->RecordOffset(0), a);
  EXPECT_EQ(s.store->RecordOffset(1), b);
  EXPECT_EQ(s.store->RecordOffset(2), c);
  EXPECT_EQ(s.store->RecordType(1), 0x0201);
  RecordRect r;
  s.store->RecordBounds(2, &r);
  // The arguments 0, 0, 1, 1 come back as bounds 0, 0, 2, 2: right and bottom are one higher than
  // the numbers passed in.
  EXPECT_EQ(r, (RecordRect{0, 0, 2, 2}));
  // A loaded record still tells its offset; the search finds every record.
  s.store->LoadRecord(1);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s.store->FindRecord(s.store->RecordOffset(i)), i);
  // Index 3 equals the record count, so it is the first one out of range.
  EXPECT_THROW(s.store->RecordOffset(3), rx::InvalidArg);
}

TEST(StoreIndex, MoreThanOnePageOfIndex) {
  sw::DrawCommandWriter w;
  constexpr uint32_t kRecords = RecordStore::kEntriesPerPage + 4465;
  for (uint32_t i = 0; i < kRecords; ++i) {
    // The single Pixel record lies just past the first page's worth of entries, surrounded by
    // ClearState records, so a lookup that picks a neighbouring entry shows up as a wrong type.
    if (i == RecordStore::kEntriesPerPage + 1) {
      w.Pixel(static_cast<int16_t>(i % 1000), 7, 13, 0x42);
    } else {
      w.ClearState();
    }
  }
  Store s(w);
  ASSERT_EQ(s.store->RecordCount(), kRecords);
  const uint32_t at = RecordStore::kEntriesPerPage + 1;
  EXPECT_EQ(s.store->RecordType(at), 0x0002);
  EXPECT_EQ(s.store->LoadRecord(at), 1);
  DrawRecordKind kind{};
  const auto* d = static_cast<const PixelData*>(s.store->GetRecord(at, &kind));
  EXPECT_EQ(kind, DrawRecordKind::kPixel);
  EXPECT_EQ(d->colour, 0x42u);
  EXPECT_EQ(s.store->FindRecord(s.store->RecordOffset(kRecords - 1)), kRecords - 1);
  s.store->UnloadRecord(at);
}

// LoadRecord returns the use count after the call, which is how the two kinds of record are told
// apart here.
TEST(StoreLoading, ImagesCountTheirUsesOtherRecordsDoNot) {
  sw::DrawCommandWriter w;
  w.Pixel(0, 0, 13, 0);
  sw::SetDIBitsCall dib;
  dib.info = sw::DibInfo(1, 1, 24);
  w.SetDIBits(dib);
  Store s(w);
  EXPECT_EQ(s.store->LoadRecord(0), 1);
  EXPECT_EQ(s.store->LoadRecord(0), 1);
  s.store->UnloadRecord(0);
  EXPECT_FALSE(s.store->IsLoaded(0)) << "an ordinary record goes at its first unload";

  EXPECT_EQ(s.store->LoadRecord(1), 1);
  EXPECT_EQ(s.store->LoadRecord(1), 2);
  // Two loads need two unloads: the first takes the count from 2 to 1 and leaves the image in
  // place.
  s.store->UnloadRecord(1);
  EXPECT_TRUE(s.store->IsLoaded(1));
  DrawRecordKind kind{};
  EXPECT_NE(s.store->GetRecord(1, &kind), nullptr);
  s.store->UnloadRecord(1);
  EXPECT_FALSE(s.store->IsLoaded(1));
  EXPECT_THROW(s.store->GetRecord(1, &kind), rx::InvalidArg);
}

TEST(StoreLoading, TheLastStretchedImageStaysCached) {
  sw::DrawCommandWriter w;
  WriteImage(w);
  w.Pixel(0, 0, 13, 0);
  Store s(w);
  RecordStore& st = *s.store;
  struct Step {
    const char* what;
    std::function<void()> act;
    uint64_t made;  // records decoded so far
  };
  // The steps run in order on one store, and each starts from the cache and flags the one before
  // left behind, so they cannot be reordered. The counter is cumulative: the fifth step goes from
  // 2 to 4 because record 1 is decoded and then record 0 once more.
  const Step steps[] = {
      {"first load decodes", [&] { st.LoadRecord(0), st.UnloadRecord(0); }, 1},
      {"loading again takes the cache", [&] { st.LoadRecord(0), st.UnloadRecord(0); }, 1},
      {"the same read flags keep it", [&] { st.SetReadFlags(0), st.LoadRecord(0), st.UnloadRecord(0); }, 1},
      {"other read flags drop it", [&] { st.SetReadFlags(kReadWithoutPixels), st.LoadRecord(0), st.UnloadRecord(0); }, 2},
      {"another kind of record drops it", [&] { st.LoadRecord(1), st.UnloadRecord(1), st.LoadRecord(0), st.UnloadRecord(0); }, 4},
      {"a change of conversion drops it", [&] { st.set_conversion(true), st.LoadRecord(0), st.UnloadRecord(0); }, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(st.records_made(), step.made);
  }
}

TEST(StoreLoading, DroppingTheCacheKeepsAnImageStillInUse) {
  sw::DrawCommandWriter w;
  WriteImage(w);
  w.Pixel(0, 0, 13, 0);
  Store s(w);
  s.store->LoadRecord(0);
  s.store->LoadRecord(1);  // drops the cache while record 0 is loaded
  DrawRecordKind kind{};
  // Leaving the cache must not free the image, since the load of record 0 above still counts as a
  // use.
  EXPECT_NE(s.store->GetRecord(0, &kind), nullptr);
  s.store->UnloadRecord(0);  // its last use: deleted now (the sanitizer build shows no leak)
  EXPECT_FALSE(s.store->IsLoaded(0));
}

// Close releases every record whatever its use count: an image loaded twice
// and used by a reference record is freed (the sanitizer build shows any
// leak), and after reopening its use count starts from zero and it is
// decoded again.
TEST(StoreLoading, CloseFreesSharedImagesAndReopeningCountsAfresh) {
  sw::DrawCommandWriter w;
  const uint32_t image = WriteImage(w);
  sw::StretchGeometry g;
  // The second record carries only geometry and the offset of the first, so loading it has to load
  // the image as well.
  w.StretchDIBitsRef(g, image);
  Store s(w);
  RecordStore& st = *s.store;
  EXPECT_EQ(st.LoadRecord(0), 1);
  EXPECT_EQ(st.LoadRecord(0), 2);
  EXPECT_EQ(st.LoadRecord(1), 1) << "the reference record counts no uses of its own";
  // Two direct loads, one use through record 1 and this load make 4.
  EXPECT_EQ(st.LoadRecord(0), 4) << "the reference record holds one use of the image";
  ASSERT_EQ(st.records_made(), 2u);
  st.Close();
  // Close empties the index too, so nothing can be loaded until Open has built it again.
  EXPECT_EQ(st.RecordCount(), 0u);
  st.Open();
  ASSERT_EQ(st.RecordCount(), 2u);
  EXPECT_FALSE(st.IsLoaded(0));
  EXPECT_FALSE(st.IsLoaded(1));
  EXPECT_EQ(st.LoadRecord(0), 1) << "no use carried over";
  // Close does not reset this counter, so the two records made earlier plus the fresh decode give
  // 3.
  EXPECT_EQ(st.records_made(), 3u) << "decoded again: the image went with the index";
  EXPECT_EQ(st.LoadRecord(1), 1);
  EXPECT_EQ(st.LoadRecord(0), 3);
  // Unloading each use once leaves nothing loaded.
  st.UnloadRecord(1);
  // Unloading the reference record also gives back its use of the image, 3 to 2, which is why
  // exactly two unloads of record 0 follow.
  EXPECT_FALSE(st.IsLoaded(1));
  st.UnloadRecord(0);
  EXPECT_TRUE(st.IsLoaded(0));
  st.UnloadRecord(0);
  EXPECT_FALSE(st.IsLoaded(0));
  // Loaded again and left for the destructor, which frees it too.
  EXPECT_EQ(st.LoadRecord(0), 1);
  EXPECT_EQ(st.LoadRecord(0), 2);
}

TEST(StoreFiles, OnlyDrawingCommandFilesAreOpened) {
  TempFolder dir;
  // The path is a function so that each file is written only when its case runs. The first three
  // cases fail in the constructor itself, before any call to Open.
  struct Case {
    const char* name;
    std::function<std::string()> path;
    std::function<void(const char*)> expect;
  };
  const Case cases[] = {
      {"drawing-object file", [&] { return dir.Write("o.dof", sw::SampleDrawObjectFile()); },
       [](const char* p) { EXPECT_THROW(RecordStore(nullptr, p), rx::OutOfRange); }},
      {"bad signature", [&] { return dir.Write("b.dcf", sw::CorruptDrawCommandFile(sw::Corruption::kBadSignature)); },
       [](const char* p) { EXPECT_THROW(RecordStore(nullptr, p), rx::OutOfRange); }},
      {"missing file", [&] { return dir.PathOf("missing.dcf"); },
       [](const char* p) { EXPECT_THROW(RecordStore(nullptr, p), rx::InvalidHandle); }},
      {"blank sheet", [&] { return dir.Write("blank.dcf", sw::BlankDrawCommandFile()); },
       [](const char* p) {
         JournalPageSource source(nullptr, p, nullptr);
         source.Open();
         EXPECT_EQ(source.RecordCount(), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a local so that the pointer handed to the check stays valid for the whole call.
    const std::string path = c.path();
    c.expect(path.c_str());
  }
}

TEST(StoreSources, KindsAreToldApartByTheirTypeBits) {
  TempFolder dir;
  const std::string path = dir.Write("s.dcf", sw::SampleDrawCommandFile());
  RecordStore store(nullptr, path.c_str());
  JournalPageSource journal(nullptr, path.c_str(), nullptr);
  EmptyPageSource empty(nullptr);
  const std::pair<PageSource*, int> cases[] = {{&store, 3}, {&journal, 5}, {&empty, 33}};
  for (const auto& [source, type] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(source->SourceType(), type);
    // Bit 1 is set in all three types (3 = 1 + 2, 5 = 1 + 4, 33 = 1 + 32), so both bits of 33 must
    // be compared; testing for a non-zero result would match every source.
    EXPECT_EQ((source->SourceType() & 33) == 33, source == &empty);
  }
  // Starts with non-zero values to prove that the empty source clears the rectangle and does not
  // merely leave it alone.
  RecordRect r{1, 2, 3, 4};
  empty.RecordBounds(0, &r);
  EXPECT_EQ(r, RecordRect{});
  EXPECT_EQ(empty.RecordCount(), 0u);
  DrawRecordKind kind{};
  // An empty source answers with null, where the record store throws for a record that is not
  // loaded.
  EXPECT_EQ(empty.GetRecord(0, &kind), nullptr);
}

TEST(StoreSources, JournalSourceServesTheStoreAndPassesReadFlags) {
  TempFolder dir;
  const std::string path = dir.Write("s.dcf", sw::SampleDrawCommandFile());
  JournalPageSource journal(nullptr, path.c_str(), nullptr);
  journal.Open();
  // Stops the test here if there are no records, as the loops below would otherwise pass without
  // checking anything.
  ASSERT_GT(journal.RecordCount(), 0u);
  journal.SetReadFlags(kReadWithoutPixels);
  EXPECT_EQ(journal.GetReadFlags(), kReadWithoutPixels);
  EXPECT_EQ(journal.store().GetReadFlags(), kReadWithoutPixels);
  for (uint32_t i = 0; i < journal.RecordCount(); ++i) journal.LoadRecord(i);
  DrawRecordKind kind{};
  EXPECT_NE(journal.GetRecord(0, &kind), nullptr);
  journal.UnloadAll();
  // UnloadAll leaves the index in place, so the count still covers the records to check; it drops
  // to 0 only after Close.
  for (uint32_t i = 0; i < journal.RecordCount(); ++i) EXPECT_FALSE(journal.store().IsLoaded(i));
  journal.Close();
  EXPECT_EQ(journal.RecordCount(), 0u);
}

}  // namespace
}  // namespace tessaril
