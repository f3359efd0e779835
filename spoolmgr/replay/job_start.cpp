/*
 * Turns a journal on disk into a filled job setup with an open replay job. SetUpPrintJob reads the
 * journal, opens the first sheet's properties, resolves the port and checks the disk space; these
 * answers then decide the output mode, who makes the copies and whether the job may be restarted,
 * so the order of the steps matters. ChoosePrintFile is a separate step that replaces an output
 * name of "FILE:" by a file the user picks. The small helpers mostly turn a failed system call
 * into a cautious default instead of an error.
 */
#include "replay/job_start.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "journal/journal_reader.h"
#include "platform/file_dialog.h"
#include "records/channel_records.h"
#include "replay/replay_side.h"

namespace varnokel {
namespace {

// Replay options asked at job start.
enum Option : int {
  kOptionPageGeometry = 2,
  kOptionPagesPerSheet = 3,
  kOptionRepeatCopies = 5,
  kOptionCopies = 7,
  kOptionCollate = 8,
  kOptionReverse = 9,
  kOptionMonitor = 10,
  kOptionPreview = 11,
  kOptionWatermarkEditing = 14,
  kOptionWatermark = 15,
  kOptionSheetPerDocument = 16,
  kOptionDiskThreshold = 19,
  kOptionQueueWriter = 24,
  kOptionPaired = 26,
};

constexpr size_t kGeometryBytes = 60;
// The code is the last four bytes of the geometry record: 56 + 4 = 60.
constexpr size_t kLayoutCodeOffset = 56;
constexpr uint32_t kLayoutWithoutEstimate = 5;
constexpr uint32_t kNBPrintNoPreview = 0x2;
constexpr DWORD kPrinterDirect = channel_record::kPrinterDirect;
constexpr DWORD kKeyNameBytes = 261;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A 32-bit option; `preset` when the library does not answer it.
int32_t Option32(const PropertiesBinding& p, HGLOBAL block, int option, int32_t preset) {
  int32_t value = preset;
  // A negative answer returns the preset itself, not value, which the call might already have
  // changed.
  if (p.GetOption(block, option, 1, &value, sizeof(value)) < 0) return preset;
  return value;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  // The sizes must agree first, because PrefixCompare looks at a.size() characters only and would
  // match "LPT1" with "LPT1:".
  return a.size() == b.size() && PrefixCompare(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string WithColon(const std::string& port) {
  // "LPT1" and "LPT1:" both become "LPT1:", so the two spellings of a port can be compared.
  return !port.empty() && port.back() == ':' ? port : port + ":";
}

std::string WithoutColon(const std::string& port) {
  return !port.empty() && port.back() == ':' ? port.substr(0, port.size() - 1) : port;
}

// The system's port names at `level`, through the channel's two calls.
bool EnumeratePorts(const SpoolChannelBinding& channel, DWORD level, std::vector<std::string>* names) {
  DWORD needed = 0, count = 0;
  // The first call has no buffer: success means there is nothing to list, and the insufficient
  // buffer error supplies the size for the second call.
  if (channel.EnumChannelPorts(nullptr, level, nullptr, 0, &needed, &count)) return true;  // none
  if (GetLastError() != channel_record::kErrorInsufficientBuffer || needed == 0) return false;
  std::vector<uint8_t> buffer(needed);
  if (!channel.EnumChannelPorts(nullptr, level, buffer.data(), needed, &needed, &count)) return false;
  // The level decides the record size, which is also the stride of the loop below.
  const size_t record = level == 1 ? sizeof(ChannelPortRecord1) : sizeof(ChannelPortRecord2);
  if (static_cast<size_t>(count) * record > buffer.size()) return false;
  for (DWORD i = 0; i < count; ++i) {
    // The first field of both records is the port's name.
    char* name = nullptr;
    // The pointer is copied out bytewise because the buffer is plain bytes. Its text then goes
    // into a std::string, so the names outlive the buffer.
    std::memcpy(&name, buffer.data() + i * record, sizeof(name));
    names->push_back(name ? name : "");
  }
  return true;
}

// The free bytes of a drive through the cluster counts, in 64 bits and held
// at 32 (the product of three 32-bit counts wraps beyond 4 GiB).
bool FreeBytesOfRoot(const std::string& path, uint32_t* bytes) {
  DWORD per_cluster = 0, per_sector = 0, free_clusters = 0, clusters = 0;
  // The call wants a root, so "C:\SPOOL" is cut to "C:\".
  const std::string root = path.substr(0, 3);
  if (!GetDiskFreeSpaceA(root.c_str(), &per_cluster, &per_sector, &free_clusters, &clusters)) return false;
  // With 2,097,152 free clusters of 8 sectors of 512 bytes this is 8 GiB, reported as 0xFFFFFFFF;
  // a 32-bit product would have come out as 0.
  const uint64_t free = static_cast<uint64_t>(free_clusters) * per_sector * per_cluster;
  *bytes = free > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
  return true;
}

typedef BOOL(WINAPI* GetDiskFreeSpaceExProc)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// The free bytes available to the caller through the system directory's
// kernel32, where the system has the call: 0 (not asked), 1 (asked) or -1
// (a call failed).
int FreeBytesEx(const std::string& windows_dir, const std::string& spool_dir, uint32_t* windows_free,
                uint32_t* spool_free) {
  char system[MAX_PATH] = {};
  if (GetSystemDirectoryA(system, MAX_PATH) == 0) return 0;
  HMODULE kernel = LoadLibraryA((std::string(system) + "\\kernel32.dll").c_str());
  if (!kernel) return 0;
  auto ex = reinterpret_cast<GetDiskFreeSpaceExProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
  int answer = 0;
  // When kernel32 lacks the call the answer stays 0, and DiskSpaceCheck falls back on the cluster
  // counts.
  if (ex) {
    answer = 1;
    for (auto [path, out] : {std::pair{&windows_dir, windows_free}, std::pair{&spool_dir, spool_free}}) {
      ULARGE_INTEGER available{};
      if (!ex(path->c_str(), &available, nullptr, nullptr)) {
        // Leaves the loop rather than the function, so the library is still freed. The first
        // drive's figure may already be written, but the caller drops both on -1.
        answer = -1;
        break;
      }
      *out = available.QuadPart > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(available.QuadPart);
    }
  }
  FreeLibrary(kernel);
  return answer;
}

}  // namespace

// Compares at most length characters and returns the signed difference of the first pair that
// differs, or 0. Only a to z are folded, independent of the locale; other bytes count as they are.
// "lpt1" against "LPT2" over 4 characters gives -1, while "FILE:" against "FILE" over 4 gives 0.
int PrefixCompare(const char* text, const char* prefix, size_t length) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < length; ++i) {
    const int d = static_cast<unsigned char>(fold(text[i])) - static_cast<unsigned char>(fold(prefix[i]));
    if (d != 0) return d;
    // Reached only when both characters are equal, so both texts end here and reading on would
    // leave them.
    if (text[i] == '\0') break;
  }
  return 0;
}

// Opens the printer with a query record, not an output mode, and reads one value. A printer that
// does not open, a missing value and a value of another type all give 0, so callers cannot tell
// these from a stored 0.
uint32_t LoadNBPrintValue(const SpoolChannelBinding& channel, const std::string& printer) {
  static const OutputModeRecord kQuery{kOutputModeVersion, kOutputModeQuery};
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQuery)) return 0;
  DWORD type = 0, value = 0, needed = 0;
  const DWORD rc = channel.GetChannelPrinterData(handle, "NBPrint", &type, &value, sizeof(value), &needed);
  channel.ClosePrinterChannel(handle);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

// Looks for the port among the devices in the registry. Each subkey of the dynamic "Config
// Manager\Enum" key names, through HardWareKey, a key below the machine's "Enum", whose PortName
// is compared with and without the colon. A match gives kPortListed; without one, or where either
// root key does not open, the port stays kPortLocal.
int Windows9xPortCheck(const std::string& port) {
  const std::string with = WithColon(port), without = WithoutColon(port);
  HKEY devices = nullptr, enumerated = nullptr;
  if (RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &devices) != ERROR_SUCCESS) return kPortLocal;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum", 0, KEY_READ, &enumerated) != ERROR_SUCCESS) {
    RegCloseKey(devices);
    return kPortLocal;
  }
  int answer = kPortLocal;
  char name[kKeyNameBytes];
  // The test of answer ends the walk at the first match. A device that cannot be read is skipped
  // and does not end it.
  for (DWORD i = 0; answer == kPortLocal && RegEnumKeyA(devices, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) {
    HKEY device = nullptr;
    if (RegOpenKeyExA(devices, name, 0, KEY_READ, &device) != ERROR_SUCCESS) continue;
    char hardware[kKeyNameBytes] = {};
    // One byte less than the zeroed array, so a registry string stored without its terminator
    // still ends in a zero.
    DWORD type = 0, size = sizeof(hardware) - 1;
    const bool has_key =
        RegQueryValueExA(device, "HardWareKey", nullptr, &type, reinterpret_cast<BYTE*>(hardware), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(device);
    if (!has_key) continue;
    HKEY hw = nullptr;
    if (RegOpenKeyExA(enumerated, hardware, 0, KEY_READ, &hw) != ERROR_SUCCESS) continue;
    char port_name[kKeyNameBytes] = {};
    // Must be set again, because the query before left the length of the hardware key in size.
    size = sizeof(port_name) - 1;
    if (RegQueryValueExA(hw, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port_name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      if (SameNoCase(port_name, with) || SameNoCase(port_name, without)) answer = kPortListed;
    }
    RegCloseKey(hw);
  }
  RegCloseKey(enumerated);
  RegCloseKey(devices);
  return answer;
}

// Decides the port's kind by the first rule that fits: a name starting with two backslashes is a
// queue, "FILE" or "FILE:" is a file, a name in the system's port list is a local or redirected
// port, a name that opens as a printer is a queue, and what remains is a file name.
PortResolution ResolvePort(const SpoolChannelBinding& channel, const std::string& port) {
  PortResolution r;
  if (port.size() >= 2 && port[0] == '\\' && port[1] == '\\') {
    r.output_name = port;
    r.kind = kPortQueue;
    return r;
  }
  // With the colon added, "file" and "FILE:" both meet the next test.
  const std::string copy = WithColon(port);
  if (SameNoCase(copy, "FILE:")) {
    r.output_name = "FILE:";
    r.kind = kPortFile;
    return r;
  }
  std::vector<std::string> ports;
  // Level 1 is the fallback when level 2 fails. If that fails too the list is empty, and the name
  // is tried as a printer and then taken as a file.
  if (!EnumeratePorts(channel, 2, &ports)) {
    ports.clear();
    EnumeratePorts(channel, 1, &ports);
  }
  const std::string* found = nullptr;
  for (const std::string& p : ports) {
    if (SameNoCase(p, "FILE:")) continue;
    if (SameNoCase(p, copy) || SameNoCase(p, port)) {
      found = &p;
      break;
    }
  }
  if (!found) {
    // Neither a port nor (when it does not open as one) a printer: a file.
    r.output_name = port;
    r.kind = kPortFile;
    static const OutputModeRecord kQuery{kOutputModeVersion, kOutputModeQuery};
    HANDLE printer = nullptr;
    if (channel.OpenPrinterChannel(port.c_str(), &printer, nullptr, &kQuery)) {
      channel.ClosePrinterChannel(printer);
      r.kind = kPortQueue;
    }
    return r;
  }
  // The system's spelling replaces the journal's: "lpt1" becomes "LPT1:" if that is how the port
  // is listed.
  r.output_name = *found;
  r.kind = kPortLocal;
  // Only a connection found makes the port a redirected one: a port the
  // network cannot answer for (no network, any other failure) is local.
  DWORD length = 0;
  std::string remote;
  // Asked without a buffer, an existing connection answers ERROR_MORE_DATA and the length its name
  // needs.
  if (WNetGetConnectionA(r.output_name.c_str(), nullptr, &length) == ERROR_MORE_DATA && length > 0) {
    std::vector<char> text(length + 1, '\0');
    DWORD size = length;
    if (WNetGetConnectionA(r.output_name.c_str(), text.data(), &size) == NO_ERROR) remote = text.data();
  }
  if (remote.empty()) {
    r.kind = Windows9xPortCheck(r.output_name);
  } else {
    r.remote_name = remote;
    r.kind = kPortQueue;
  }
  return r;
}

// Returns one bit for each drive with more free bytes than the threshold; equality is not enough.
// If the version or the free space cannot be read the result is 0, which SetUpPrintJob treats as
// both drives being short of space.
uint32_t DiskSpaceCheck(uint32_t threshold, const std::string& windows_dir, const std::string& spool_dir) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(&version)) return 0;
  uint32_t windows_free = 0, spool_free = 0;
  int asked = 0;
  // On this platform the high word of dwBuildNumber holds the version, so only the low word is the
  // build.
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(version.dwBuildNumber) > 1000)
    asked = FreeBytesEx(windows_dir, spool_dir, &windows_free, &spool_free);
  if (asked < 0) return 0;
  if (asked == 0 && (!FreeBytesOfRoot(windows_dir, &windows_free) || !FreeBytesOfRoot(spool_dir, &spool_free)))
    return 0;
  // Only the first character, the drive letter, is compared.
  const bool one_drive = !windows_dir.empty() && !spool_dir.empty() &&
                         PrefixCompare(windows_dir.c_str(), spool_dir.c_str(), 1) == 0;
  // Less than half the drive's free bytes, exactly also for an odd count.
  if (one_drive)
    return 2 * static_cast<uint64_t>(threshold) < windows_free ? kWindowsDriveHasSpace | kSpoolDriveHasSpace : 0;
  return (threshold < windows_free ? kWindowsDriveHasSpace : 0) | (threshold < spool_free ? kSpoolDriveHasSpace : 0);
}

// On success the setup holds the replay job and the properties binding, while the property block
// has been released. Fields are filled in as the work proceeds, so after false the setup may be
// partly written and must not be used as a job.
bool SetUpPrintJob(JobController& controller, JobStartContext& context, const char* journal_path, JobSetup* setup) {
  if (!journal_path || !context.engine || !context.channel) return false;
  // Declared outside the try block so that the handler can still release them.
  HGLOBAL block = nullptr;
  HREPLAYJOB job = nullptr;
  std::unique_ptr<PropertiesBinding> properties;
  try {
    JournalReader journal(journal_path);
    if (journal.status() != kJournalOk) return false;
    const std::string property_file = journal.GetSheetPropertiesPath(0);
    const std::string printer = journal.GetValue(kKeyPrinterName, true);
    const std::string port = journal.GetOutputPort();
    const std::string document = journal.GetValue(kKeyDocumentName, true);
    const std::string objects = journal.GetDrawObjectPath();
    // The document name is not required and may be empty; without any of these four there is
    // nothing to print or nowhere to send it.
    if (property_file.empty() || printer.empty() || port.empty() || objects.empty()) return false;

    setup->nbprint_flags = LoadNBPrintValue(*context.channel, printer);
    setup->printer = printer;
    setup->journal_path = journal_path;
    setup->draw_object_path = objects;
    properties = std::make_unique<PropertiesBinding>(printer.c_str());
    block = properties->CreateProperties(property_file.c_str());
    if (!block) return false;
    const PropertiesBinding& p = *properties;

    setup->document_name = document;
    setup->remote_name.clear();
    const PortResolution port_of = ResolvePort(*context.channel, port);
    setup->output_name = port_of.output_name;
    setup->port_kind = port_of.kind;
    setup->remote_name = port_of.remote_name;
    setup->data_type = journal.GetValue(kKeySysSpoolDataType, true);
    setup->option_value = journal.GetPrintOptionFlags();

    setup->copies = Option32(p, block, kOptionCopies, 1);
    bool repeat_copies = Option32(p, block, kOptionRepeatCopies, 0) != 0;
    char windows_dir[MAX_PATH] = {};
    GetWindowsDirectoryA(windows_dir, MAX_PATH);
    journal.GetSpoolPath();
    const uint32_t space = DiskSpaceCheck(static_cast<uint32_t>(Option32(p, block, kOptionDiskThreshold, 0)),
                                          windows_dir, journal.spool_path());
    // Too little room on the spool drive gives up repeated copies; too little on the Windows drive
    // makes the job direct, which further down rules out following the spooler job and both
    // restarts.
    if (!(space & kSpoolDriveHasSpace)) repeat_copies = false;
    if (!(space & kWindowsDriveHasSpace)) setup->option_value |= kOptionDirect;

    setup->own_output = setup->port_kind != kPortFile;
    setup->monitor_value = Option32(p, block, kOptionMonitor, 0);
    setup->preview = Option32(p, block, kOptionPreview, 0) != 0 && !(setup->nbprint_flags & kNBPrintNoPreview);
    setup->reverse_order = Option32(p, block, kOptionReverse, 0) != 0;
    setup->collate = Option32(p, block, kOptionCollate, 0) != 0;
    setup->watermark_editing = Option32(p, block, kOptionWatermarkEditing, 0) != 0;
    setup->sheet_per_document = Option32(p, block, kOptionSheetPerDocument, 0) != 0;
    {
      int32_t writer = 1;
      setup->queue_writer_option = p.GetOption(block, kOptionQueueWriter, 1, &writer, sizeof(writer)) < 0 ? 1 : writer;
    }

    const uint32_t paired = static_cast<uint32_t>(Option32(p, block, kOptionPaired, 0));
    // Bit 0x2 is tested first, so a value of 3 is handled like 2 and includes kPairedTwoPages.
    setup->paired_bits = (paired & 0x2) ? (kPairedOn | kPairedTurnOver | kPairedTwoPages)
                         : (paired & 0x1) ? (kPairedOn | kPairedTurnOver)
                                          : 0;
    // Has to come before the mode is chosen, since repeat_copies decides it.
    if (setup->sheet_per_document || setup->paired_bits) repeat_copies = false;

    if (setup->option_value & kOptionDirect)
      setup->follow_spooler_job = false;
    else
      setup->follow_spooler_job = !(ReplaySide(controller).GetPrinterAttributes(printer) & kPrinterDirect);

    // With own output, 3 copies and repeat_copies still set give the repeating mode; 1 copy, or
    // repeat_copies cleared above, gives lockstep. Output to a file never uses lockstep: it is one
    // document per sheet or repeats.
    uint32_t mode = kOutputModeLockstep;
    if (setup->own_output)
      mode = repeat_copies && setup->copies != 1 ? kOutputModeRepeats : kOutputModeLockstep;
    else
      mode = setup->sheet_per_document ? kOutputModeFileDocuments : kOutputModeRepeats;
    setup->output_mode = mode;
    // At this point exactly one of the two flags is true for own output, and neither for a file.
    setup->lockstep = setup->own_output && mode == kOutputModeLockstep;
    setup->output_repeats_copies = setup->own_output && mode == kOutputModeRepeats;
    // Kept in the context because the job parameters carry a pointer to it, and a local would end
    // with this function.
    context.output_mode = OutputModeRecord{kOutputModeVersion, mode};

    const ReplayJobParams params{sizeof(ReplayJobParams), objects.c_str(), &context.output_mode,
                                 ReplaySide(controller).ProgressSink()};
    job = context.engine->CreateJob(printer.c_str(), &params);
    if (!job) {
      // The block is released by hand on this path, as the handler below runs only for an
      // exception.
      p.ReleaseProperties(block);
      return false;
    }

    setup->restart_local = setup->restart_network = false;
    // A direct job is never restarted. A callback that is not set leaves its flag false, and the
    // network question uses the port's own name when no remote name was found.
    if (!(setup->option_value & kOptionDirect)) {
      setup->restart_local = setup->remote_name.empty() && context.uses_driver_print_processor &&
                             context.uses_driver_print_processor(printer);
      setup->restart_network =
          setup->port_kind == kPortQueue && context.shared_printer_uses_driver_print_processor &&
          context.shared_printer_uses_driver_print_processor(setup->remote_name.empty() ? port : setup->remote_name,
                                                             printer);
    }
    if (setup->port_kind == kPortQueue && setup->restart_network) {
      // The print processor makes the copies: both sides make one copy of
      // each page, and the output side counts a page sent as all of them.
      setup->output_repeats_copies = true;
      setup->print_processor_copies = true;
    }

    const int32_t per_sheet = Option32(p, block, kOptionPagesPerSheet, 1);
    // Only a negative value stands for tiles: -4 gives 4, while 4 or the preset 1 gives 1.
    setup->first_sheet_tiles = per_sheet < 0 ? -per_sheet : 1;
    setup->start_time = journal.GetTime(kKeySpoolStartTime);

    // Starts as zeros, so if the option is not answered and the buffer stays untouched, the code
    // reads 0, differs from 5 and keeps the estimate on.
    uint8_t geometry[kGeometryBytes] = {};
    p.GetOption(block, kOptionPageGeometry, 2, geometry, sizeof(geometry));
    setup->estimate_on = Le32(geometry + kLayoutCodeOffset) != kLayoutWithoutEstimate;

    if (setup->own_output)
      setup->sheet_property_flags = setup->watermark_editing ? kSheetOwnOutput : kSheetOwnOutput | kSheetMonochrome;
    else
      setup->sheet_property_flags = 0;
    if (setup->watermark_editing) {
      // The record gets its full size and zeros first, so the option call has room to write all of
      // it.
      setup->watermark.assign(kWatermarkRecordBytes, 0);
      p.GetOption(block, kOptionWatermark, 1, setup->watermark.data(), static_cast<int>(kWatermarkRecordBytes));
    }
    p.ReleaseProperties(block);
    // Cleared so that the handler cannot release the block a second time.
    block = nullptr;
    setup->replay_job = job;
    setup->properties = std::move(properties);
    return true;
  } catch (const std::bad_alloc&) {
    // Nothing of the job is kept: its property block and its replay job go.
    if (block && properties) properties->ReleaseProperties(block);
    // The job exists here only if memory ran out after CreateJob, for example while the watermark
    // record was being sized. The pointer in the setup is then cleared so that nobody uses or
    // closes the job again.
    if (job) context.engine->CloseJob(job);
    setup->replay_job = nullptr;
    return false;
  }
}

// Returns true at once, without a dialog, for an output name that is already settled. After a
// cancelled or failed dialog it returns false and leaves the output name as it was.
bool ChoosePrintFile(const JobStartContext& context, JobSetup* setup) {
  const std::string& name = setup->output_name;
  if (name.size() < 4 || PrefixCompare(name.c_str(), "FILE", 4) != 0) return true;
  // Only "FILE" and "FILE:" go on to the dialog; "FILE1" and "FILE:A" are names of their own and
  // are kept.
  if (name.size() > 5 || (name.size() == 5 && name[4] != ':')) return true;
  char description[256] = {}, title[256] = {};
  // When the resource string is missing, a built-in English text stands in, so the dialog still
  // has a filter and a title.
  if (LoadStringA(context.resources, kStringPrintFileFilter, description, sizeof(description)) <= 0)
    std::strcpy(description, "Print file");
  if (LoadStringA(context.resources, kStringPrintFileTitle, title, sizeof(title)) <= 0)
    std::strcpy(title, "Output to file");
  // "<description>|*.prn||" with the bars as the list's zeros.
  std::string filter = std::string(description) + "|*.prn||";
  // The string keeps its embedded zeros, and the two bars at the end become the double zero that
  // closes the filter list.
  std::replace(filter.begin(), filter.end(), '|', '\0');
  char file[MAX_PATH] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = context.owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof(file);
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_EXPLORER | OFN_NOLONGNAMES | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameA(&ofn)) {
    // A dialog that could not be shown was not cancelled by anybody.
    setup->choice_unanswered = CommDlgExtendedError() != 0;
    return false;
  }
  setup->output_name = file;
  return true;
}

}  // namespace varnokel
