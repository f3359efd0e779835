// The item store that the status-monitor link stand-in shares between the
// spool manager's process and the monitor program's: one file per connected
// job,
//   <Windows directory>\SPOOL\STATUS\<printer>\<job id>.LNK
// read and rewritten whole under a lock of one byte far past its end (so
// that readers are never blocked from its bytes), by either side.
//
// The file is text, one record a line:
//   LUMBRADE 1                       first line
//   state open | state closed        the connection (closed: the job is over)
//   item <code> <sets> <publishes> <hex bytes>
//                                    an item for the monitor: its value, how
//                                    often it was set and published
//   message <code> <hex bytes>       a value the monitor sent, oldest first
// Lines that do not read as one of these are passed over; codes and counts
// are decimal, a value is at most kMaxValueBytes bytes, and a store holds at
// most kMaxItems items and kMaxMessages messages (the oldest go first).
// A backslash (and / : * ? " < > |) of a printer name is '_' in the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace lumbrade {

inline constexpr size_t kMaxValueBytes = 1024;
inline constexpr size_t kMaxItems = 64;
inline constexpr size_t kMaxMessages = 64;

struct Item {
  uint32_t code = 0;
  std::vector<uint8_t> value;
  uint32_t sets = 0;
  uint32_t publishes = 0;
};

struct Message {
  uint32_t code = 0;
  std::vector<uint8_t> value;
};

struct Store {
  bool open = true;
  std::vector<Item> items;        // by code, each once
  std::vector<Message> messages;  // oldest first
};

bool operator==(const Item& a, const Item& b);
bool operator==(const Message& a, const Message& b);
bool operator==(const Store& a, const Store& b);

// Bytes of an item's value for the monitor by its code: 0 for the document
// name (text, zero-terminated, at most kMaxValueBytes with its zero), -1 for
// a code the link does not carry to the monitor.
int ItemValueSize(uint32_t code);
// Bytes of a value the monitor sends (4), -1 for a code it does not send.
int MessageValueSize(uint32_t code);

// The lines of a text file (split at LF, a CR before the LF dropped).
std::vector<std::string> SplitLines(const std::string& text);

// A decimal number of at most 32 bits, digits only: false for anything else.
bool ParseDecimal(const std::string& text, uint32_t* out);

// False when the text is no store (its first line differs); lines that
// cannot be read are passed over.
bool ParseStore(const std::string& text, Store* out);
std::string FormatStore(const Store& store);

std::string StoreFolder(const std::string& printer);
std::string StorePath(const std::string& printer, DWORD job_id);

const Item* FindItem(const Store& store, uint32_t code);
// Sets (or adds) the item; false when the store is full or the value too long.
bool SetItem(Store* store, uint32_t code, const std::vector<uint8_t>& value);
bool PublishItem(Store* store, uint32_t code);
// Appends a message (the oldest goes when the store holds kMaxMessages).
void AddMessage(Store* store, uint32_t code, const std::vector<uint8_t>& value);
// Takes the oldest message with the code; false when there is none.
bool TakeMessage(Store* store, uint32_t code, std::vector<uint8_t>* value);

// Makes the store's folders and a new store file (an old one of the same job
// is replaced); false when it cannot be written.
bool CreateStore(const std::string& path);
// Reads the store under its lock, lets `change` alter it and, when `change`
// answers true, writes it back before the lock is released. False when the
// file cannot be opened, locked, read or written, or is no store.
bool ChangeStore(const std::string& path, const std::function<bool(Store&)>& change);
bool ReadStore(const std::string& path, Store* out);

}  // namespace lumbrade
