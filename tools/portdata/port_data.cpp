#include "port_data.h"

#include <cstdio>
#include <cstring>

#include "platform/win32.h"
#include "records/restart_records.h"

namespace portdata {

namespace rr = restart_record;

namespace {

constexpr size_t kMaxPageFiles = 4096;
constexpr size_t kMaxPath = 260;

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<uint32_t> Words(const std::string& payload) {
  std::vector<uint32_t> words;
  for (size_t at = 0; at + 4 <= payload.size(); at += 4)
    words.push_back(rr::GetWord(reinterpret_cast<const uint8_t*>(payload.data() + at)));
  return words;
}

bool IsPath(const std::string& payload) {
  return !payload.empty() && payload.size() < kMaxPath && payload.find('\0') == std::string::npos;
}

// Takes the records of one restart file or inline section, after its
// identity record, up to its file end. Data records become pieces.
class Reader {
 public:
  Reader(PortData* out, std::string* error) : out_(out), error_(error) {}

  bool Command(const Record& r) {
    const size_t n = r.payload.size();
    switch (r.code) {
      case rr::kCommandPageEnd:
        if (n) return Fail(error_, "a page end with a payload");
        ++out_->page_ends;
        return true;
      case rr::kCommandJobEnd:
        if (n) return Fail(error_, "a job end with a payload");
        if (out_->job_end) return Fail(error_, "a second job end");
        out_->job_end = true;
        return true;
      case rr::kCommandCancelled:
        if (n) return Fail(error_, "a cancel command with a payload");
        out_->cancelled = true;
        return true;
      default:
        return Fail(error_, "command " + std::to_string(r.code) + " among the page data");
    }
  }

  bool Data(const Record& r) {
    switch (r.code) {
      case rr::kDataPage:
      case rr::kDataJobStart:
      case rr::kDataClass2:
      case rr::kDataPageEnd:
      case rr::kDataJobEnd:
        break;
      default:
        return Fail(error_, "a data record of code " + std::to_string(r.code));
    }
    if ((r.length_word & rr::kFlushEnd) && r.code != rr::kDataPage)
      return Fail(error_, "a flush end on data that are not page data");
    Piece p;
    p.code = r.code;
    p.flush_end = (r.length_word & rr::kFlushEnd) != 0;
    p.bytes = r.payload;
    out_->printer_data += p.bytes;
    out_->pieces.push_back(std::move(p));
    return true;
  }

  // A record inside a page-data section; `ended` is set by its file end.
  bool Take(const Record& r, bool* ended) {
    if (r.job_id != out_->job_id) return Fail(error_, "a record of job " + std::to_string(r.job_id));
    switch (r.kind) {
      case rr::kKindData:
        return Data(r);
      case rr::kKindCommand:
        return Command(r);
      case rr::kKindFileEnd:
        if (r.code != 0 || !r.payload.empty()) return Fail(error_, "a malformed file end");
        *ended = true;
        return true;
      default:
        return Fail(error_, "a record of kind " + std::to_string(r.kind) + " among the page data");
    }
  }

 private:
  PortData* out_;
  std::string* error_;
};

bool CheckIdentity(const Record& r, uint32_t code, const PortData& data, std::string* error) {
  std::string printer;
  if (!ReadIdentity(r, &printer)) return Fail(error, "no identity record");
  if (r.code != code) return Fail(error, "an identity record of code " + std::to_string(r.code));
  if (printer != data.printer || r.job_id != data.job_id) return Fail(error, "the identity of another job");
  return true;
}

bool ReadPageFile(const std::string& path, const std::string& folder, const FileReader& read, PortData* out,
                  std::string* error) {
  if (!IsRestartFileName(folder, path, ".ptd")) return Fail(error, "a page-data file outside the spool folder");
  if (out->page_files.size() >= kMaxPageFiles) return Fail(error, "too many page-data files");
  std::string bytes;
  if (!read(path, &bytes)) return Fail(error, "the page-data file " + path + " cannot be read");
  out->page_files.push_back(path);
  std::vector<Record> records;
  if (!ParseRecords(bytes, &records, error)) return false;
  if (records.empty()) return Fail(error, "an empty page-data file");
  if (!CheckIdentity(records[0], rr::kIdentityPageData, *out, error)) return false;
  Reader reader(out, error);
  bool ended = false;
  for (size_t i = 1; i < records.size(); ++i) {
    if (ended) return Fail(error, "records after the file end");
    if (!reader.Take(records[i], &ended)) return false;
  }
  // A file the print processor is still to read ends without its file end.
  return true;
}

bool ReadCommandFile(const std::string& path, const std::string& folder, const FileReader& read, PortData* out,
                     std::string* error) {
  if (!IsRestartFileName(folder, path, ".cmd")) return Fail(error, "a command file outside the spool folder");
  std::string bytes;
  if (!read(path, &bytes)) return Fail(error, "the command file " + path + " cannot be read");
  std::vector<Record> records;
  if (!ParseRecords(bytes, &records, error)) return false;
  if (records.empty()) return Fail(error, "an empty command file");
  if (!CheckIdentity(records[0], rr::kIdentityCommandFile, *out, error)) return false;
  for (size_t i = 1; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.kind != rr::kKindCancelMark || r.code != rr::kCancelMarkCode || r.job_id != 0 || !r.payload.empty())
      return Fail(error, "a command file record that is no cancel mark");
    out->cancelled = true;
  }
  return true;
}

}  // namespace

bool ParseRecords(const std::string& bytes, std::vector<Record>* out, std::string* error) {
  out->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < rr::kHeaderBytes)
      return Fail(error, "a record header cut short at byte " + std::to_string(at));
    const rr::Header h = rr::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    const uint32_t length = rr::PayloadBytes(h);
    if (h.kind != rr::kKindData && (h.length & rr::kFlushEnd))
      return Fail(error, "a length with bit 31 at byte " + std::to_string(at));
    if (bytes.size() - at - rr::kHeaderBytes < length)
      return Fail(error, "a payload cut short at byte " + std::to_string(at));
    Record r;
    r.length_word = h.length;
    r.kind = h.kind;
    r.code = h.code;
    r.job_id = h.job_id;
    r.payload = bytes.substr(at + rr::kHeaderBytes, length);
    r.offset = at;
    out->push_back(std::move(r));
    at += rr::kHeaderBytes + length;
  }
  return true;
}

bool ReadIdentity(const Record& r, std::string* printer) {
  if (r.kind != rr::kKindIdentity || r.payload.size() != rr::kIdentityPayloadBytes) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(r.payload.data());
  if (std::memcmp(p, rr::kMagic, 4) != 0 || rr::GetWord(p + 4) != rr::kVersion) return false;
  const char* name = r.payload.data() + 8;
  const size_t length = strnlen(name, rr::kPrinterNameBytes);
  if (length == rr::kPrinterNameBytes) return false;
  *printer = std::string(name, length);
  return true;
}

bool IsRestartFileName(const std::string& folder, const std::string& path, const char* extension) {
  std::string base = Lower(folder);
  while (!base.empty() && base.back() == '\\') base.pop_back();
  base += '\\';
  const std::string lower = Lower(path);
  if (lower.size() <= base.size() || lower.compare(0, base.size(), base) != 0) return false;
  const std::string name = lower.substr(base.size());
  const std::string ext = Lower(extension);
  if (name.find_first_of("\\/:") != std::string::npos) return false;
  return name.size() > 3 + ext.size() && name.compare(0, 3, "~ov") == 0 &&
         name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

bool ReadPortData(const std::string& document, const std::string& spool_folder, const FileReader& read, PortData* out,
                  std::string* error) {
  *out = PortData();
  std::vector<Record> records;
  std::string identity_printer;
  // A document that does not begin with an identity record is printer data.
  if (document.size() < rr::kIdentityBytes ||
      !ParseRecords(document.substr(0, rr::kIdentityBytes), &records, nullptr) || records.size() != 1 ||
      !ReadIdentity(records[0], &identity_printer)) {
    out->printer_data = document;
    return true;
  }
  out->restart = true;
  if (!ParseRecords(document, &out->stream, error)) return false;
  const Record& head = out->stream[0];
  if (head.code != rr::kIdentityStreamWithFiles && head.code != rr::kIdentityStreamInline)
    return Fail(error, "a stream that begins with identity code " + std::to_string(head.code));
  out->mode = head.code == rr::kIdentityStreamInline ? 2 : 1;
  out->printer = identity_printer;
  out->job_id = head.job_id;
  Reader reader(out, error);
  bool begun = false, in_section = false, ended = false;
  for (size_t i = 1; i < out->stream.size(); ++i) {
    const Record& r = out->stream[i];
    if (ended) return Fail(error, "records after the stream's end");
    if (in_section) {
      bool section_end = false;
      if (!reader.Take(r, &section_end)) return false;
      if (section_end) in_section = false;
      continue;
    }
    if (r.job_id != out->job_id) return Fail(error, "a record of job " + std::to_string(r.job_id));
    if (r.kind == rr::kKindFileEnd) {
      if (r.code != 0 || !r.payload.empty()) return Fail(error, "a malformed file end");
      ended = true;
      continue;
    }
    if (r.kind == rr::kKindIdentity) {
      if (out->mode != 2) return Fail(error, "an identity record inside a stream of page-data files");
      if (!CheckIdentity(r, rr::kIdentityPageData, *out, error)) return false;
      in_section = true;
      continue;
    }
    if (r.kind != rr::kKindCommand) {
      // Page data and their commands stand in the page-data files, or
      // inline after an identity record.
      return Fail(error, "a record of kind " + std::to_string(r.kind) + " outside the page data");
    }
    const std::vector<uint32_t> words = Words(r.payload);
    switch (r.code) {
      case rr::kCommandBegin:
        if (begun || r.payload.size() != 8 || words[0] != 1 || (words[1] != 1 && words[1] != 2))
          return Fail(error, "a malformed begin command");
        begun = true;
        out->to_queue = words[1] == 2;
        break;
      case rr::kCommandFile:
        if (!begun || !out->command_file.empty() || !IsPath(r.payload)) return Fail(error, "a malformed command file");
        out->command_file = r.payload;
        if (!ReadCommandFile(r.payload, spool_folder, read, out, error)) return false;
        break;
      case rr::kCommandSheet:
        if (r.payload.size() != 20 || words[0] != 1) return Fail(error, "a malformed sheet command");
        out->sheets.push_back(words);
        break;
      case rr::kCommandPageFile:
        if (out->mode != 1 || !IsPath(r.payload)) return Fail(error, "a malformed page-data file command");
        if (!ReadPageFile(r.payload, spool_folder, read, out, error)) return false;
        break;
      default:
        return Fail(error, "command " + std::to_string(r.code) + " in the stream");
    }
  }
  if (!begun) return Fail(error, "no begin command");
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) bytes->append(buffer, got);
  CloseHandle(file);
  return ok;
}

bool ReadPortData(const std::string& document, const std::string& spool_folder, PortData* out, std::string* error) {
  return ReadPortData(document, spool_folder, ReadWholeFile, out, error);
}

std::string DescribeRecords(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) {
    char line[160];
    const char* kind = r.kind == rr::kKindIdentity     ? "identity"
                       : r.kind == rr::kKindFileEnd    ? "file-end"
                       : r.kind == rr::kKindCancelMark ? "cancel-mark"
                       : r.kind == rr::kKindData       ? "data"
                       : r.kind == rr::kKindCommand    ? "command"
                                                       : "unknown";
    std::snprintf(line, sizeof(line), "%8zu %-11s code 0x%05X job %u length %zu%s", r.offset, kind,
                  static_cast<unsigned>(r.code), static_cast<unsigned>(r.job_id), r.payload.size(),
                  (r.kind == rr::kKindData && (r.length_word & rr::kFlushEnd)) ? " flush-end" : "");
    text += line;
    if (r.kind == rr::kKindCommand && (r.code == rr::kCommandFile || r.code == rr::kCommandPageFile))
      text += " " + r.payload;
    std::string printer;
    if (ReadIdentity(r, &printer)) text += " \"" + printer + "\"";
    text += "\n";
  }
  return text;
}

}  // namespace portdata
