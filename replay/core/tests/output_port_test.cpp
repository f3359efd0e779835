// The spool output port against the spool channel stand-in and the
// raster-output and properties stand-ins: the document-information copy, the
// write loop, the channel's document around the raster job, and what each
// failure leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundary.h"
#include "channel_store.h"
#include "driver_items.h"
#include "engine_fixture.h"
#include "first_failure.h"
#include "output_port.h"
#include "property_binder.h"
#include "replay_exception.h"
#include "status.h"

namespace tessaril::testing {
namespace {

namespace RX = ReplayException;

// Checks how a print document is carried to a spool channel and what remains when a step fails. A
// table of records tests the copied document information, and a separate test covers the helper
// that runs every step and keeps the first failure. The port tests share a fixture in which Start
// copies a record and opens the document; pages, writes and EndDoc follow. Failures are armed in
// the channel or in the shared state, and the tests then look at the exception, the thread status
// and the channel's own documents.
struct InfoCase {
  const char* name;
  uint32_t size;
  const char* datatype;
  uint32_t flags;
  const char* kept_datatype;  // null: none kept
  uint32_t kept_flags;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class DocumentInfoCopy : public ::testing::TestWithParam<InfoCase> {};

// The table pins the size limits: from 10 bytes the name and output are kept, and from 18 the
// datatype and flags are kept too, both together. At 17 neither is read, even though the record
// holds them. The datatype must also match RAW or EMF exactly, so "raw" is dropped.
TEST_P(DocumentInfoCopy, KeepsOnlyWhatTheSizeWordCovers) {
  const InfoCase& c = GetParam();
  const char* name = "Report";
  const char* output = "C:\\out.prn";
  const ReplayDocInfo info{c.size, name, output, c.datatype, c.flags};
  DocumentInfo copy;
  copy.Assign(&info);
  ASSERT_NE(copy.name(), nullptr);
  EXPECT_STREQ(copy.name(), name);
  EXPECT_NE(copy.name(), name) << "a private copy";
  EXPECT_STREQ(copy.output(), output);
  if (c.kept_datatype) {
    ASSERT_NE(copy.datatype(), nullptr);
    EXPECT_STREQ(copy.datatype(), c.kept_datatype);
  } else {
    EXPECT_EQ(copy.datatype(), nullptr);
  }
  EXPECT_EQ(copy.mode_flags(), c.kept_flags);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentInfoCopy,
    ::testing::Values(InfoCase{"Raw", 20, "RAW", 0x10000, "RAW", 0x10000}, InfoCase{"Emf", 20, "EMF", 1, "EMF", 1},
                      InfoCase{"LowerCaseRawDropped", 20, "raw", 0, nullptr, 0},
                      InfoCase{"OtherDropped", 20, "NT EMF 1.008", 0, nullptr, 0},
                      InfoCase{"NullDatatype", 20, nullptr, 0, nullptr, 0},
                      InfoCase{"Size18KeepsBoth", 18, "RAW", 7, "RAW", 7},
                      InfoCase{"Size17KeepsNeither", 17, "RAW", 7, nullptr, 0},
                      InfoCase{"Size10", 10, "RAW", 7, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentInfoCopyFailures, ShortOrMissingRecordsAreRefusedAndNullsStayNull) {
  DocumentInfo copy;
  // A new DocumentInfo already reports the full record size before anything is assigned.
  EXPECT_EQ(copy.size(), sizeof(ReplayDocInfo));
  // Nine bytes is one below the smallest size that is accepted.
  const ReplayDocInfo short_info{9, "x", nullptr, nullptr, 0};
  EXPECT_THROW(copy.Assign(&short_info), RX::InvalidArg);
  EXPECT_THROW(copy.Assign(nullptr), RX::InvalidArg);
  const ReplayDocInfo nulls{20, nullptr, nullptr, nullptr, 0};
  copy.Assign(&nulls);
  EXPECT_EQ(copy.name(), nullptr);
  EXPECT_EQ(copy.output(), nullptr);
}

TEST(FirstFailureTest, EveryStepRunsAndTheFirstFailureComesBackWithItsStatus) {
  FirstFailure failure;
  int steps = 0;
  failure.Run([&] {
    ++steps;
    throw RX::InvalidArg();
  });
  failure.Run([&] {
    ++steps;
    throw RX::TolkaError();
  });
  failure.Run([&] { ++steps; });
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(failure.failed());
  // Clears the status first, so that the value found after Rethrow can only have been restored by
  // Rethrow.
  SetThreadStatus(kStatusOk);
  EXPECT_THROW(failure.Rethrow(), RX::InvalidArg);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg) << "not the later TolkaError's 404";
  // A silent step leaves the status of what came before it.
  SetThreadStatus(kStatusInvalidHandle);
  Swallow([] { throw RX::KepError(); });
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidHandle);
  FirstFailure none;
  none.Run([] {});
  // With no failure recorded, Rethrow does nothing, so callers can end with it unconditionally.
  EXPECT_NO_THROW(none.Rethrow());
}

// A port over the fixture's printer, its properties library and a
// properties handle the stand-in accepts.
class SpoolPort : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // here before building on a fixture that is not ready.
    if (HasFatalFailure()) return;
    // Made first because the binder and the port are both built on it; TearDown releases them in
    // the opposite order.
    items_ = std::make_unique<DriverItems>(kPrinter);
    binder_ = std::make_unique<PropertyLibraryBinder>(*items_);
    port_ = std::make_unique<SpoolOutputPort>(*items_);
  }
  void TearDown() override {
    port_.reset();
    binder_.reset();
    items_.reset();
    hadrumel::RemoveChannelPrinter(kPrinter);
    EngineFixture::TearDown();
  }
  // The record on the stack is needed only until Assign returns, since info_ keeps its own copies.
  void Start(const char* datatype = "RAW", uint32_t flags = 0) {
    const ReplayDocInfo record{20, "Sheet", nullptr, datatype, flags};
    info_.Assign(&record);
    port_->StartDoc(kPrinter, info_, properties(), *binder_, mode_);
  }
  HGLOBAL properties() { return &block_; }
  std::vector<hadrumel::ChannelDocument> Documents() const { return hadrumel::ReadChannelDocuments(kPrinter); }
  std::string Bytes(const hadrumel::ChannelDocument& d) const {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(hadrumel::ReadDocumentBytes(d, &bytes));
    return std::string(bytes.begin(), bytes.end());
  }

  int block_ = 0;
  std::unique_ptr<DriverItems> items_;
  std::unique_ptr<PropertyLibraryBinder> binder_;
  std::unique_ptr<SpoolOutputPort> port_;
  DocumentInfo info_;
};

TEST_F(SpoolPort, TheRasterJobsBytesGoToTheChannelsDocument) {
  state_.brostain.send = "job start";
  Start("raw", kDocInfoChannelMode2);
  EXPECT_TRUE(port_->channel_open());
  EXPECT_TRUE(port_->has_job());
  EXPECT_EQ(state_.brostain.callback_result, 1);
  port_->StartPage(properties());
  // The 9 bytes of "job start" have already gone out, so a zero here shows that StartPage reset
  // the count.
  EXPECT_EQ(port_->BytesWritten(), 0u) << "the count restarts with every page";
  port_->Write("page", 4);
  EXPECT_EQ(port_->BytesWritten(), 4u);
  port_->EndPage();
  EXPECT_EQ(state_.brostain.last_end.version, 1);
  EXPECT_EQ(uint32_t{state_.brostain.last_end.abort}, 0u);
  port_->EndDoc();
  EXPECT_FALSE(port_->channel_open());
  EXPECT_EQ(state_.brostain.destroy_calls, 1);
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended);
  EXPECT_EQ(docs[0].name, "Sheet");
  EXPECT_EQ(docs[0].datatype, "") << "a lower-case datatype is dropped";
  EXPECT_EQ(docs[0].mode, 2u) << "bit 16 of the mode flags";
  // The job's bytes and the direct write land in one document in call order, with nothing in
  // between: 9 bytes, then 4.
  EXPECT_EQ(Bytes(docs[0]), "job startpage");
}

TEST_F(SpoolPort, ModeZeroWithoutBit16) {
  // Sets every flag bit except bit 16, so a mode of 0 shows that the other bits have no influence
  // on it.
  Start("RAW", 0xFFFEFFFF);
  port_->EndDoc();
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].mode, 0u);
  EXPECT_EQ(docs[0].datatype, "RAW");
}

TEST_F(SpoolPort, AShortChannelIsCalledUntilEveryByteIsWritten) {
  // 1000 bytes a call: a 3000-byte write takes three calls, and a fourth
  // call would fail.
  ASSERT_EQ(hadrumel::SetWriteLimit(kPrinter, 1000), ERROR_SUCCESS);
  // The last argument is the number of writes that succeed before the failure begins. Three calls
  // of 1000 bytes use them up.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_WRITE_FAULT, 3), ERROR_SUCCESS);
  Start();
  port_->StartPage(properties());
  const std::string data(3000, 'x');
  port_->Write(data.data(), 3000);
  EXPECT_EQ(port_->BytesWritten(), 3000u);
  // This single byte needs the fourth call, which proves that the long write made exactly three.
  // The document below also shows that the failed byte added nothing.
  EXPECT_THROW(port_->Write("y", 1), RX::KepError);
  port_->EndDoc();
  EXPECT_EQ(Bytes(Documents().at(0)), data);
}

// The channel's error of a failed write is kept as the failure's cause: an
// export that fails through it leaves it as the thread's last error, and
// one whose failure has no such cause leaves 0 (never a stale error).
TEST_F(SpoolPort, AFailedWriteLeavesTheChannelsErrorAsTheExportsCause) {
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_DISK_FULL, 0), ERROR_SUCCESS);
  Start();
  port_->StartPage(properties());
  int result = 1;
  // Plants an unrelated error, so the check below cannot pass on a value left over from before the
  // export.
  SetLastError(ERROR_FILE_NOT_FOUND);
  // The boundary turns the exception into its first argument, so result drops from 1 to 0.
  result = ExportBoundary(0, [&] {
    port_->Write("y", 1);
    return 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // The stale error is planted again: this failure has no channel cause, so the boundary must
  // overwrite it with 0.
  SetLastError(ERROR_FILE_NOT_FOUND);
  result = ExportBoundary(0, [&]() -> int { throw RX::InvalidArg(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetLastError(), 0u) << "the cause was taken by the first export";
  // An error code of 0 disarms the failure, so that EndDoc runs against a working channel.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
  port_->EndDoc();
}

TEST_F(SpoolPort, AChannelThatTakesNothingIsAFailureNotALoop) {
  // The channel call succeeds but accepts 0 bytes. A loop that simply repeats until everything is
  // written would never end, so no progress has to count as failure.
  ASSERT_EQ(hadrumel::SetWriteLimit(kPrinter, 0), ERROR_SUCCESS);
  Start();
  SetThreadStatus(kStatusOk);
  EXPECT_THROW(port_->Write("abc", 3), RX::KepError);
  EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  EXPECT_EQ(port_->BytesWritten(), 0u);
  // A null buffer with a length is refused as a bad argument, not reported as a channel failure.
  EXPECT_THROW(port_->Write(nullptr, 3), RX::InvalidArg);
}

struct ChannelFailure {
  const char* name;
  int call;
};

// SpoolPort already derives from the test base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second base.
class SpoolPortChannelFailures : public SpoolPort, public ::testing::WithParamInterface<ChannelFailure> {};

TEST_P(SpoolPortChannelFailures, OpeningOrStartingFailsWithKepErrorAndLeavesNothing) {
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, GetParam().call, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  EXPECT_THROW(Start(), RX::KepError);
  EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  EXPECT_FALSE(port_->channel_open());
  EXPECT_FALSE(port_->has_job());
  EXPECT_EQ(state_.brostain.init_job_calls, 0) << "the raster job needs the channel";
  // A document that the channel refused to start leaves no entry at all, unlike the raster failure
  // tested below.
  EXPECT_TRUE(Documents().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SpoolPortChannelFailures,
                         ::testing::Values(ChannelFailure{"Open", 1}, ChannelFailure{"StartDocument", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolPort, AnInitJobFailureLeavesNoJobNoLibrarySetAndAClosedChannel) {
  // The channel's document is started before the raster job, so when the job fails there is
  // something to undo: the job, its libraries, the document and the channel.
  state_.brostain.result = -10;
  EXPECT_THROW(Start(), RX::TolkaError);
  EXPECT_FALSE(port_->has_job());
  EXPECT_FALSE(port_->has_libraries());
  EXPECT_FALSE(port_->channel_open());
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended) << "the channel's document was ended and the channel closed";
}

TEST_F(SpoolPort, APageWhoseEndCannotBeWrittenIsAFailure) {
  Start();
  port_->StartPage(properties());
  state_.brostain.terminate_result = -15;
  EXPECT_THROW(port_->EndPage(), RX::TolkaError);
  // The abort form says nothing.
  SetThreadStatus(kStatusInvalidArg);
  port_->AbortPage();
  EXPECT_EQ(uint32_t{state_.brostain.last_end.abort}, 1u);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg) << "the earlier failure's status stays";
}

TEST_F(SpoolPort, ABandFailureIsTolkaError) {
  Start();
  port_->StartPage(properties());
  // Set after StartPage, so that only the band call can be the one that fails.
  state_.brostain.band_out_result = -10;
  const RECT inked{0, 0, 0, 0}, band{0, 0, 10, 10};
  uint8_t bits[64] = {};
  const BandPlane plane{32, bits};
  EXPECT_THROW(port_->BandOut(inked, plane, nullptr, band), RX::TolkaError);
}

// One way for the end of a document to fail. When destroy and channel_call are both set, tolka is
// true, because the raster job ends before the channel does and the first failure is the one
// reported.
struct EndFailure {
  const char* name;
  bool destroy;      // the raster job's end fails
  int channel_call;  // 4 or 2 fails; 0 none
  bool tolka;        // the failure reported is the raster library's
};

void PrintTo(const EndFailure& c, std::ostream* os) { *os << c.name; }

class SpoolPortEndFailures : public SpoolPort, public ::testing::WithParamInterface<EndFailure> {};

// A lost job end or a failed channel end is reported, after every step of
// the end has been made.
TEST_P(SpoolPortEndFailures, EndDocFinishesThenReportsTheFirstFailure) {
  const EndFailure& c = GetParam();
  if (c.channel_call) {
    // Armed before Start, which still succeeds because calls 4 and 2 are made only when the
    // document is being ended.
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, c.channel_call, ERROR_WRITE_FAULT), ERROR_SUCCESS);
  }
  Start();
  if (c.destroy) state_.brostain.destroy_result = -15;
  SetThreadStatus(kStatusOk);
  if (c.tolka) {
    EXPECT_THROW(port_->EndDoc(), RX::TolkaError);
  } else {
    EXPECT_THROW(port_->EndDoc(), RX::KepError);
  }
  EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  // The raster job is ended exactly once in each case, whichever later step fails.
  EXPECT_EQ(state_.brostain.destroy_calls, 1);
  EXPECT_FALSE(port_->has_job());
  // The port must give up the channel even when the closing call itself failed; otherwise it would
  // look open for another document.
  EXPECT_FALSE(port_->channel_open());
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended) << "the channel was closed even so";
}

INSTANTIATE_TEST_SUITE_P(Table, SpoolPortEndFailures,
                         ::testing::Values(EndFailure{"DestroyJob", true, 0, true},
                                           EndFailure{"EndChannelDoc", false, 4, false},
                                           EndFailure{"ClosePrinterChannel", false, 2, false},
                                           EndFailure{"DestroyJobThenChannel", true, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolPort, ResetReplacesTheRasterJobAndKeepsTheChannel) {
  Start();
  port_->ResetDoc(properties());
  EXPECT_EQ(state_.brostain.reset_calls, 1);
  // Resetting swaps only the raster job, so the document already begun in the channel goes on.
  EXPECT_TRUE(port_->channel_open());
  state_.brostain.reset_result = -10;
  EXPECT_THROW(port_->ResetDoc(properties()), RX::TolkaError);
  // Runs outside any expectation, so an exception here fails the test: after a failed reset the
  // document must still end normally.
  port_->EndDoc();
}

}  // namespace
}  // namespace tessaril::testing
