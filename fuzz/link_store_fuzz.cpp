// Feeds arbitrary bytes to the status-monitor stand-ins' readers: as the
// link's item store (see driverpkg/lumbrade/link_store.h), read from a
// store file under its lock, changed as the link and the monitor change it
// (a command taken, an item set and published, a message added) and read
// back; a store that reads must give the same store from its own text. As
// the monitor program's command file, parsed. Nothing may crash, hang or
// read outside the input.
#include "link_store_fuzz.h"

#include <cstdlib>
#include <string>

#include "command_file.h"
#include "link_store.h"
#include "platform/testing.h"
#include "windows_file.h"

namespace link_fuzz {
int RunLinkStore(const uint8_t* data, size_t size, LinkResult* result) {
  static platform::testing::ScopedWindowsRoot* root = new platform::testing::ScopedWindowsRoot();
  (void)root;
  if (size < 1) return 0;
  LinkResult r;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    statusmonitor::CommandFile f;
    r.read = statusmonitor::ParseCommandFile(text, &f);
    r.printer = f.printer;
    r.job_id = f.job_id;
    if (result) *result = r;
    return 0;
  }
  lumbrade::Store s;
  if (lumbrade::ParseStore(text, &s)) {
    lumbrade::Store back;
    if (!lumbrade::ParseStore(lumbrade::FormatStore(s), &back) || !(back == s)) std::abort();
  }
  const std::string path = lumbrade::StorePath("Fuzz Printer", 1);
  if (!lumbrade::CreateStore(path) || !fuzz_files::WriteWindowsFile(path.c_str(), data + 1, size - 1)) std::abort();
  std::vector<uint8_t> taken;
  r.read = lumbrade::ChangeStore(path, [&](lumbrade::Store& st) {
    r.items = st.items.size();
    r.messages = st.messages.size();
    if (lumbrade::TakeMessage(&st, 201, &taken) && taken.size() >= 4)
      r.command = static_cast<uint32_t>(taken[0]) | static_cast<uint32_t>(taken[1]) << 8 |
                  static_cast<uint32_t>(taken[2]) << 16 | static_cast<uint32_t>(taken[3]) << 24;
    lumbrade::SetItem(&st, 102, {1, 0, 0, 0, 4, 0, 0, 0});
    lumbrade::PublishItem(&st, 102);
    lumbrade::AddMessage(&st, 203, {0, 0, 0, 0});
    return true;
  });
  lumbrade::Store after;
  if (r.read && (!lumbrade::ReadStore(path, &after) || !lumbrade::FindItem(after, 102))) std::abort();
  DeleteFileA(path.c_str());
  if (result) *result = r;
  return 0;
}

}  // namespace link_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return link_fuzz::RunLinkStore(data, size, nullptr);
}
