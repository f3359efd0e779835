/*
 * Prepares the surroundings of one print job and gives tests the steps to run it. SetUp installs
 * the modules and the sample model, points the queue at a temporary folder and starts the engine.
 * A test then gets a property block, saves its sheet and creates a job on that engine; afterwards
 * it reads back what the queue holds and decodes it. TearDown releases users before the libraries
 * they rely on.
 */
#include "print_fixture.h"

#include "device_data.h"
#include "devmode_ops.h"
#include "installer.h"
#include "property_accessor.h"
#include "property_file_writer.h"
#include "sorvenic.h"
#include "sorvenic_store.h"
#include "status.h"

namespace tessaril::testing {

std::string ModuleFile(const char* name) {
#ifdef _WIN32
  return std::string(name) + ".dll";
#else
  return std::string(name) + ".so";
#endif
}

void PrintFixture::SetUp() {
  for (const char* m : {"Tessaril", "Sorvenic", "Hadrumel", "Quillent", "Brostain", "Mordavin", "OV650RE", "OV650RAS",
                        "OV650MDL", "TestProgressHost"})
    root_.InstallModule(ModuleFile(m));
  modeldata::ModelDescription model;
  std::string error;
  // A failed ASSERT leaves SetUp at once, but GoogleTest still runs TearDown, which is why the
  // handles start null and are checked there.
  ASSERT_TRUE(modeldata::LoadModelFile(SAMPLE_MODEL, &model, &error)) << error;
  ASSERT_TRUE(modeldata::InstallModel(model, model.printer, &error)) << error;
  printer_ = model.printer;
  model_ = model.model;
  // The raster output's tables are in the raster resource module.
  ASSERT_EQ(sorvenic::SetList(printer_, kItemResourceModules, {"OV650RAS", "OV650MDL"}), ERROR_SUCCESS);
  folder_ = std::make_unique<TempFolder>();
  ASSERT_EQ(hadrumel::SetQueueFolder(folder_->PathOf("queue")), ERROR_SUCCESS);

  quillent_ = LoadLibraryA("QUILLENT.DLL");
  ASSERT_NE(quillent_, nullptr);
  create_properties_ = reinterpret_cast<CreatePrintPropertiesProc>(reinterpret_cast<void (*)()>(
      GetProcAddress(quillent_, MAKEINTRESOURCEA(quillent_ordinal::kCreatePrintProperties))));
  release_properties_ = reinterpret_cast<ReleasePrintPropertiesProc>(reinterpret_cast<void (*)()>(
      GetProcAddress(quillent_, MAKEINTRESOURCEA(quillent_ordinal::kReleasePrintProperties))));
  ASSERT_TRUE(create_properties_ && release_properties_);

  objects_.AddPen(0, 1, 1, 0);
  object_path_ = folder_->PathOf("job.dof");
  objects_.Save(object_path_);
  // Borrows the characters of object_path_, so that string must not change while params_ is in
  // use.
  params_.object_path = object_path_.c_str();
  host_ = LoadLibraryA("TESTPROGRESSHOST.DLL");
  ASSERT_NE(host_, nullptr);
  const ReplayInitBlock block{8, host_};
  engine_ = ReplayInitialize(&block);
  ASSERT_NE(engine_, nullptr);
}

void PrintFixture::TearDown() {
  if (engine_) ReplayRelease(engine_);
  // The release function lives in quillent_, so the blocks must go back before that library is
  // freed. After a failed SetUp blocks_ is empty and the pointer, possibly null, is not called.
  for (HGLOBAL block : blocks_) release_properties_(block);
  if (quillent_) FreeLibrary(quillent_);
  if (host_) FreeLibrary(host_);
  hadrumel::SetQueueFolder("");
  SetThreadStatus(kStatusOk);
}

HGLOBAL PrintFixture::Properties(bool colour) {
  quillent::DeviceData dd(printer_.c_str(), model_.c_str(), 0);
  propfile::Bytes devmode(propfile::kDevModeSize, 0);
  quillent::PropertyAccessor acc(devmode.data(), &dd);
  EXPECT_TRUE(acc.StoreDeviceName(printer_.c_str()));
  quillent::SetDefaults(acc, model_.c_str());
  // Set after the defaults so they cannot overwrite it; 1 is DMCOLOR_MONOCHROME.
  if (!colour) acc.SetColor(1);
  const std::string path = folder_->PathOf("sheet" + std::to_string(blocks_.size()) + ".prp");
  EXPECT_TRUE(propfile::WriteBytes(path, propfile::PropertyFileBytes(devmode)));
  HGLOBAL block = create_properties_(path.c_str());
  EXPECT_NE(block, nullptr);
  // The fixture owns the block from here on; a test that released it would make TearDown release
  // it twice.
  if (block) blocks_.push_back(block);
  return block;
}

std::string PrintFixture::SaveSheet(const spoolwriter::DrawCommandWriter& sheet) {
  const std::string path = folder_->PathOf("sheet" + std::to_string(sheets_++) + ".dcf");
  sheet.Save(path);
  // SetUp saved the file with its one pen only, so objects a test adds must be in objects_ before
  // this call.
  objects_.Save(object_path_);
  return path;
}

HREPLAYJOB PrintFixture::CreateJob() { return ReplayCreateJob(engine_, printer_.c_str(), &params_); }

std::vector<hadrumel::ChannelDocument> PrintFixture::Documents() const {
  return hadrumel::ReadChannelDocuments(printer_);
}

rasterdecode::DecodedStream PrintFixture::Decode(const hadrumel::ChannelDocument& document) const {
  rasterdecode::DecodedStream d;
  std::vector<uint8_t> bytes;
  // GoogleTest's ASSERT needs a function returning void, so a failure here is recorded and d is
  // still returned.
  EXPECT_TRUE(hadrumel::ReadDocumentBytes(document, &bytes));
  std::string error;
  EXPECT_TRUE(rasterdecode::DecodePrinterData(bytes, &d, &error)) << error;
  return d;
}

}  // namespace tessaril::testing
