/*
 * Keeps a printer's record and its job table as values of one registry key per printer. Writers go
 * through WriteValue, which opens and closes the key for each value, so a record of several values
 * is not written as one unit. Readers start from the structs' defaults and replace only what they
 * find with the right type. Reading a job merges the table with the channel store's documents, and
 * a nonzero "Gone" mark overrules both.
 */
#include "job_store.h"

#include "channel_store.h"

namespace hadrumel {
namespace {

// Creates the key when it is absent, so the first value written for a printer also makes
// IsPrinterInstalled true for it.
LONG WriteValue(const std::string& key_name, const std::string& name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc;
}

LONG WriteDword(const std::string& key_name, const std::string& name, DWORD value) {
  return WriteValue(key_name, name, REG_DWORD, &value, sizeof(value));
}

LONG WriteText(const std::string& key_name, const std::string& name, const std::string& value) {
  return WriteValue(key_name, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

// Leaves *out alone on failure, which lets callers ignore the result and keep the default.
bool ReadDword(HKEY key, const std::string& name, DWORD* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return false;
  *out = value;
  return true;
}

bool ReadText(HKEY key, const std::string& name, std::string* out) {
  char text[MAX_PATH] = {};
  // One byte is held back so the zeroed array still ends the text when the stored value has no
  // terminator; a value over 259 bytes fails the query and the default stays.
  DWORD type = 0, size = sizeof(text) - 1;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  *out = text;
  return true;
}

}  // namespace

bool IsPrinterInstalled(const std::string& printer) {
  std::string name = printer;
  for (char& c : name)
    if (c == '\\') c = '/';
  for (const std::string& path : {QueueKey(printer), std::string("SOFTWARE\\ORVIK\\DriverItems\\") + name}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return true;
    }
  }
  return false;
}

std::string QueueKey(const std::string& printer) {
  std::string name = printer;
  // A backslash would split the name into nested keys: \\srv\p becomes //srv/p, a single key.
  for (char& c : name)
    if (c == '\\') c = '/';
  return std::string(kQueueStoreKey) + "\\" + name;
}

LONG SetQueuePrinter(const std::string& printer, const QueuePrinter& record) {
  const std::string key = QueueKey(printer);
  // The first failure ends the chain and is returned; values written before it stay.
  LONG rc = WriteDword(key, "Attributes", record.attributes);
  if (rc == ERROR_SUCCESS) rc = WriteDword(key, "Status", record.status);
  if (rc == ERROR_SUCCESS) rc = WriteText(key, "Port", record.port);
  if (rc == ERROR_SUCCESS) rc = WriteText(key, "PrintProcessor", record.print_processor);
  return rc;
}

QueuePrinter ReadQueuePrinter(const std::string& printer) {
  QueuePrinter record;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QueueKey(printer).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return record;
  ReadDword(key, "Attributes", &record.attributes);
  ReadDword(key, "Status", &record.status);
  ReadText(key, "Port", &record.port);
  ReadText(key, "PrintProcessor", &record.print_processor);
  RegCloseKey(key);
  return record;
}

LONG SetQueueJob(const std::string& printer, DWORD id, DWORD status, DWORD pages_printed) {
  const std::string key = QueueKey(printer), n = std::to_string(id);
  LONG rc = WriteDword(key, "Job" + n, status);
  if (rc == ERROR_SUCCESS) rc = WriteDword(key, "Printed" + n, pages_printed);
  // Clearing the mark lets an id be used again after RemoveQueueJob.
  if (rc == ERROR_SUCCESS) rc = WriteDword(key, "Gone" + n, 0);
  return rc;
}

LONG RemoveQueueJob(const std::string& printer, DWORD id) {
  // Marks the job instead of deleting its values, since a document with this id in the channel
  // store would still make it exist.
  return WriteDword(QueueKey(printer), "Gone" + std::to_string(id), 1);
}

LONG WriteQueueJobCommand(const std::string& printer, DWORD id, DWORD status, DWORD command) {
  const std::string key = QueueKey(printer), n = std::to_string(id);
  LONG rc = WriteDword(key, "Job" + n, status);
  if (rc == ERROR_SUCCESS) rc = WriteDword(key, "Command" + n, command);
  return rc;
}

QueueJob ReadQueueJob(const std::string& printer, DWORD id) {
  QueueJob job;
  // 0 is never a job id: StartChannelDoc returns it for failure.
  if (id == 0) return job;
  const std::string n = std::to_string(id);
  HKEY key = nullptr;
  DWORD gone = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QueueKey(printer).c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    job.exists = ReadDword(key, "Job" + n, &job.status);
    ReadDword(key, "Printed" + n, &job.pages_printed);
    ReadDword(key, "Command" + n, &job.last_command);
    ReadDword(key, "Gone" + n, &gone);
    RegCloseKey(key);
  }
  // Runs even when the printer has no queue key; a match adds the document's name and keeps the
  // table's status.
  for (const ChannelDocument& d : ReadChannelDocuments(printer)) {
    if (d.id != id) continue;
    job.exists = true;
    job.document = d.name;
  }
  if (gone) job = QueueJob();
  return job;
}

LONG RemoveQueuePrinter(const std::string& printer) {
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, QueueKey(printer).c_str());
}

}  // namespace hadrumel
