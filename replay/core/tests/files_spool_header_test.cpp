// The spool file header record and the files the writers start with it;
// drawing-object files as the object reader will find them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "buffered_file_stream.h"
#include "draw_command_writer.h"
#include "draw_object_writer.h"
#include "file_probe.h"
#include "files_temp.h"
#include "little_endian.h"
#include "records/spool_file_header.h"
#include "samples.h"

namespace tessaril {
namespace {

using testing::TempFolder;
namespace sw = spoolwriter;

// Copies the fixed array into a vector so that a whole header can be compared with a writer's
// output in one EXPECT_EQ.
std::vector<uint8_t> Encoded(const SpoolFileHeader& h) {
  uint8_t bytes[spool_file::kHeaderBytes];
  spool_file::Encode(h, bytes);
  return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

TEST(SpoolFileHeader, EncodesLittleEndianAndBack) {
  // The last two fields have unequal, nonzero bytes, so a swapped byte order shows up: 0x0102 must
  // be stored as 02 01 and 0xA0B0 as B0 A0.
  const SpoolFileHeader h{{'O', 'O'}, 12, 0x0300, 0x0500, 0x0102, 0xA0B0};
  const std::vector<uint8_t> bytes = Encoded(h);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'O', 'O', 12, 0, 0x00, 0x03, 0x00, 0x05, 0x02, 0x01, 0xB0, 0xA0}));
  uint8_t raw[spool_file::kHeaderBytes];
  std::memcpy(raw, bytes.data(), sizeof raw);
  const SpoolFileHeader back = spool_file::Decode(raw);
  EXPECT_EQ(back.release_flag, 0x0102);
  EXPECT_EQ(back.use_count, 0xA0B0);
  // Encoding the decoded header again covers the fields that are not compared by name above.
  EXPECT_EQ(Encoded(back), bytes);
}

TEST(SpoolFileHeader, WritersStartWithTheStandardHeaders) {
  EXPECT_EQ(sw::BlankDrawCommandFile(), Encoded(spool_file::DrawCommandHeader()));
  // A writer with no objects added holds the header alone, so its bytes must equal the encoded
  // header exactly.
  EXPECT_EQ(sw::DrawObjectWriter(1, 3).bytes(), Encoded(spool_file::DrawObjectHeader(1, 3)));
  sw::DrawObjectWriter w;
  // The setters change the header bytes the writer already holds, which is why the values are read
  // back at their offsets in bytes().
  w.SetUseCount(7);
  w.SetReleaseFlag(1);
  EXPECT_EQ(LoadU16(&w.bytes()[spool_file::kUseCountOffset]), 7);
  EXPECT_EQ(LoadU16(&w.bytes()[spool_file::kReleaseFlagOffset]), 1);
  TempFolder folder;
  EXPECT_EQ(FileProbe(folder.Write("blank.dcf", sw::BlankDrawCommandFile()).c_str()), kProbeDrawCommandFile);
  EXPECT_EQ(FileProbe(folder.Write("job.dof", sw::SampleDrawObjectFile()).c_str()), kProbeDrawObjectFile);
  EXPECT_EQ(FileProbe(folder.Write("sheet.dcf", sw::SampleDrawCommandFile()).c_str()), kProbeDrawCommandFile);
}

// An index is the file position of a record: a 4-byte length, then that many bytes of data. The
// pen sits at 12, right behind the header, and has 10 bytes, so the brush follows at 12 + 4 + 10 =
// 26.
TEST(DrawObjectFile, ObjectsSitAtTheirIndexes) {
  sw::DrawObjectWriter w;
  const uint32_t pen = w.AddPen(5, 2, 3, 0x00112233);
  const uint32_t brush = w.AddBrush(2, 0x00445566, 4, 0x00FFFFFF);
  std::vector<uint8_t> bits(16);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(0xA0 + i);
  // Eight rows of 2 bytes make the 16 bytes of bits.
  const uint32_t pattern = w.AddPatternBrush(sw::BitmapHeader{0, 8, 8, 2, 1, 1}, bits);
  TempFolder folder;
  const std::string path = folder.Write("objects.dof", w.bytes());
  ReadOnlyFileStream s;
  s.OpenForRead(path.c_str());
  auto read = [&](DWORD at, DWORD n) {
    std::vector<uint8_t> out(n);
    DWORD got = 0;
    s.Seek(at);
    s.Read(out.data(), n, &got);
    // Cutting the result to what was read makes a short read show up as a wrong size.
    out.resize(got);
    return out;
  };
  EXPECT_EQ(pen, 12u);
  EXPECT_EQ(LoadU32(read(pen, 4).data()), 10u);
  const std::vector<uint8_t> p = read(pen + 4, 10);
  EXPECT_EQ(LoadU16(&p[0]), 5);
  EXPECT_EQ(LoadI16(&p[2]), 2);
  EXPECT_EQ(LoadI16(&p[4]), 3);
  EXPECT_EQ(LoadU32(&p[6]), 0x00112233u);

  EXPECT_EQ(brush, pen + 4 + 10);
  const std::vector<uint8_t> b = read(brush + 4, LoadU32(read(brush, 4).data()));
  // Stops the test before the fixed offsets below could index past a shorter record.
  ASSERT_EQ(b.size(), 12u);
  EXPECT_EQ(LoadU16(&b[0]), 2);
  EXPECT_EQ(LoadU32(&b[2]), 0x00445566u);
  EXPECT_EQ(LoadI16(&b[6]), 4);
  EXPECT_EQ(LoadU32(&b[8]), 0x00FFFFFFu);

  const std::vector<uint8_t> pb = read(pattern + 4, LoadU32(read(pattern, 4).data()));
  ASSERT_EQ(pb.size(), 52u + bits.size());
  // The caller passes no style here; AddPatternBrush writes the 3 itself, in the place where
  // AddBrush stores its first argument.
  EXPECT_EQ(LoadU16(&pb[0]), 3);
  EXPECT_EQ(LoadU32(&pb[2]), 0u);   // pointer slot to the header at 20, filled by the reader
  EXPECT_EQ(LoadI16(&pb[22]), 8);   // width
  EXPECT_EQ(LoadI16(&pb[24]), 8);   // height
  EXPECT_EQ(LoadU16(&pb[26]), 2);   // bytes per row
  EXPECT_EQ(pb[28], 1);             // planes
  EXPECT_EQ(pb[29], 1);             // bits per pixel
  EXPECT_EQ(LoadU32(&pb[30]), 0u);  // pointer slot to the bits at 52
  EXPECT_EQ(0, std::memcmp(&pb[52], bits.data(), bits.size()));
}

}  // namespace
}  // namespace tessaril
