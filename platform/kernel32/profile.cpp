// Profile (.INI) files. Each call reads the file afresh, so changes by other
// processes are seen at once. Readers take a shared flock on the file and
// writers an exclusive one, so a reader never sees half a write.
//
// Lines: "[section]", "key=value" (blanks around key and value dropped), and
// anything else, which lookups skip and writes keep. Lines starting with ';'
// are comments. The first matching section and key win.
#include "profile_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kernel_object.h"
#include "platform/windows_tree.h"

namespace platform::detail {
namespace {

// Names are stored without their surrounding blanks, so a name asked for is
// compared without its own: what was written under "S " reads back under it.
bool SameName(const std::string& a, const char* b) {
  // The stripping moves b forward and shortens n, so b may end before its NUL and only n bounds
  // the loop below. The stored name in a must be trimmed already, as ParseIni leaves it.
  size_t n = std::strlen(b);
  while (n > 0 && (*b == ' ' || *b == '\t')) ++b, --n;
  while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\t')) --n;
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // tolower is undefined for negative values other than EOF, which bytes above 0x7F become where
    // char is signed; hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A string of blanks and tabs alone gives "", as the second loop stops at b.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Holds a flock for one scope. It does not own the descriptor, which the callers close.
class FileLockGuard {
 public:
  FileLockGuard(int fd, int op) : fd_(fd) {
    // A signal can interrupt the wait for the lock, so the call is repeated on EINTR.
    while (::flock(fd_, op) != 0 && errno == EINTR) {
    }
  }
  ~FileLockGuard() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// Reads from the current offset to the end, so the descriptor must stand at 0, as it does just
// after open. An empty file is a success with empty text.
bool ReadAll(int fd, std::string* out) {
  out->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// Works in two passes: the first cuts the text into lines, the second indexes sections and entries
// by line number. Those numbers point into ini.lines and go stale once a line is inserted or
// erased.
IniFile ParseIni(const std::string& text) {
  IniFile ini;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line is kept untrimmed, so that a write gives back lines it does not touch with their
    // indentation and comments.
    ini.lines.push_back(line);
    // When the text has no final newline this becomes size + 1 and ends the loop. After a final
    // newline it equals the size, so no extra empty line appears.
    start = end + 1;
  }
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    std::string t = Trim(ini.lines[i]);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      IniSection s;
      // Text after the bracket is ignored: "[ Main ] x" has close at 7, and the six characters
      // from 1 trim to "Main". Without a "]" the rest of the line is the name.
      s.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      s.header_line = i;
      ini.sections.push_back(s);
      continue;
    }
    size_t eq = t.find('=');
    // Keys above the first header belong to no section and cannot be looked up.
    if (eq == std::string::npos || ini.sections.empty()) continue;
    // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c".
    ini.sections.back().entries.push_back(IniEntry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), i});
  }
  for (size_t s = 0; s < ini.sections.size(); ++s) {
    // A section reaches to the next header, blank and comment lines included. For "[a]", "x=1",
    // "", "[b]" section a has header_line 0 and end_line 3, and b has 3 and 4.
    ini.sections[s].end_line = s + 1 < ini.sections.size() ? ini.sections[s + 1].header_line : ini.lines.size();
  }
  return ini;
}

// The result points into sections, so it lives only as long as this IniFile stays unchanged.
const IniSection* IniFile::Find(const char* section) const {
  for (const auto& s : sections) {
    if (SameName(s.name, section)) return &s;
  }
  return nullptr;
}

// Of duplicate keys only the first is returned; a later one shows up once the first has been
// deleted.
const IniEntry* IniSection::Find(const char* key) const {
  for (const auto& e : entries) {
    if (SameName(e.key, key)) return &e;
  }
  return nullptr;
}

std::string Unquote(const std::string& value) {
  // The size test keeps a lone quote as it is, since it would otherwise count as both ends of a
  // pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string ProfileHostPath(const char* file_name) {
  std::string name = file_name != nullptr ? file_name : "win.ini";
  // A bare file name lives in the Windows directory.
  if (name.find_first_of("\\/:") == std::string::npos) name = "C:\\WINDOWS\\" + name;
  return platform::ToHostPath(name);
}

// On failure *ini is left as it was. GetPrivateProfileStringA relies on this: its fresh IniFile
// stays empty and every lookup falls to the default.
bool LoadIni(const std::string& host_path, IniFile* ini) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  bool ok;
  {
    // The inner block drops the lock before the close. Parsing needs no lock, as it works on the
    // copy in text.
    FileLockGuard lock(fd, LOCK_SH);
    ok = ReadAll(fd, &text);
  }
  ::close(fd);
  if (ok) *ini = ParseIni(text);
  return ok;
}

}  // namespace platform::detail

using namespace platform::detail;

namespace {

// Copies a double-NUL-terminated list of names, cut as Win32 cuts it.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  std::string all;
  for (const auto& n : names) {
    all += n;
    all += '\0';
  }
  if (all.empty()) all += '\0';  // an empty list is two NULs
  // The extra byte is the NUL that ends the list. "A" and "BC" make 5 bytes: size 6 holds them and
  // returns 5, while size 5 keeps "A", NUL, "B", adds two NULs and returns 3.
  if (all.size() + 1 <= size) {
    std::memcpy(out, all.data(), all.size());
    out[all.size()] = '\0';
    return static_cast<DWORD>(names.empty() ? 0 : all.size());
  }
  // Handled apart because size - 2 would wrap around in an unsigned DWORD.
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, all.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  return size - 2;
}

// The size must be at least 1, or size - 1 wraps. "hello" into 4 bytes gives "hel" and a NUL, and
// returns 3.
DWORD CopyString(const std::string& s, LPSTR out, DWORD size) {
  DWORD n = static_cast<DWORD>(s.size()) < size - 1 ? static_cast<DWORD>(s.size()) : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return n;
}

}  // namespace

// A NULL section lists the section names, and a NULL key lists the keys of one section. With both
// given, the value is looked up and the default is the fallback.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
  PLATFORM_MAYBE_FAIL(GetPrivateProfileStringA, 0);
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  IniFile ini;
  // A failed load is no early exit: ini is then empty, and the flag only chooses the last error.
  bool found_file = LoadIni(ProfileHostPath(lpFileName), &ini);
  if (lpAppName == nullptr) {
    std::vector<std::string> names;
    for (const auto& s : ini.sections) names.push_back(s.name);
    SetLastError(found_file ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return CopyList(names, lpReturnedString, nSize);
  }
  const IniSection* section = ini.Find(lpAppName);
  if (lpKeyName == nullptr) {
    std::vector<std::string> names;
    if (section != nullptr) {
      for (const auto& e : section->entries) names.push_back(e.key);
    }
    SetLastError(found_file ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return CopyList(names, lpReturnedString, nSize);
  }
  const IniEntry* entry = section != nullptr ? section->Find(lpKeyName) : nullptr;
  if (entry != nullptr) {
    SetLastError(ERROR_SUCCESS);
    return CopyString(Unquote(entry->value), lpReturnedString, nSize);
  }
  // The default, with its trailing blanks removed; NULL is "".
  std::string def = lpDefault != nullptr ? lpDefault : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
  // The default: ERROR_FILE_NOT_FOUND only when the file is not there.
  SetLastError(found_file ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return CopyString(def, lpReturnedString, nSize);
}

// Built on the string call, so a missing key and an empty value both give nDefault.
UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return static_cast<UINT>(nDefault);
  char buf[256];
  if (GetPrivateProfileStringA(lpAppName, lpKeyName, "", buf, sizeof buf, lpFileName) == 0)
    return static_cast<UINT>(nDefault);
  // Leading digits with an optional sign: "12abc" is 12, "abc" is 0; after
  // a "0x" prefix the digits are hexadecimal ("0x1F" is 31).
  const char* p = buf;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  unsigned base = 10;
  // The sign is taken first, so "-0x10" is read as hexadecimal too. Only a small x counts.
  if (p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  }
  // The -1 for any other character, the final NUL included, is what stops the loop below inside
  // buf.
  auto digit = [base](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  unsigned long long v = 0;
  for (int d; (d = digit(*p)) >= 0; ++p) {
    v = v * base + static_cast<unsigned>(d);
    // Clamping at each step keeps v within 32 bits, so the next multiplication cannot overflow 64
    // bits however many digits follow.
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
  }
  UINT u = static_cast<UINT>(v);
  // Negation is done unsigned, where wrapping is defined: "-5" gives 0xFFFFFFFB, which is -5 when
  // read as an INT.
  return negative ? 0u - u : u;
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  if (lpAppName == nullptr) {
    // All NULL asks to flush a cache, which this layer does not keep; Win32
    // answers FALSE then too.
    SetLastError(lpKeyName == nullptr && lpString == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PLATFORM_MAYBE_FAIL(WritePrivateProfileStringA, FALSE);
  std::string path = ProfileHostPath(lpFileName);
  // There is no O_TRUNC, since that would empty the file before the lock is held and the old text
  // read.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  BOOL result = FALSE;
  {
    // One exclusive lock spans the read, the edit and the write, so two calls cannot both start
    // from the same old text and lose a change.
    FileLockGuard lock(fd, LOCK_EX);
    std::string text;
    if (!ReadAll(fd, &text)) {
      ::close(fd);
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    IniFile ini = ParseIni(text);
    std::vector<std::string>& lines = ini.lines;
    const IniSection* section = ini.Find(lpAppName);
    // Goes false only when there is nothing to delete; the call then succeeds without rewriting
    // the file.
    bool changed = true;
    if (lpKeyName == nullptr) {
      if (section != nullptr) {
        // The range includes the header and any comments up to the next header.
        lines.erase(lines.begin() + static_cast<long>(section->header_line),
                    lines.begin() + static_cast<long>(section->end_line));
      } else {
        changed = false;
      }
    } else {
      const IniEntry* entry = section != nullptr ? section->Find(lpKeyName) : nullptr;
      if (lpString == nullptr) {
        if (entry != nullptr) {
          lines.erase(lines.begin() + static_cast<long>(entry->line));
        } else {
          changed = false;
        }
      } else if (entry != nullptr) {
        // The key keeps the spelling it has in the file, not the caller's.
        lines[entry->line] = entry->key + "=" + lpString;
      } else if (section != nullptr) {
        // After the section's last non-blank line.
        size_t at = section->end_line;
        while (at > section->header_line + 1 && Trim(lines[at - 1]).empty()) --at;
        // Blank lines before the next header stay below the new key, so sections remain apart.
        lines.insert(lines.begin() + static_cast<long>(at), std::string(lpKeyName) + "=" + lpString);
      } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        std::string header = "[";  // appended, not "[" + string: GCC 12's -Wrestrict misreads that at -O3
        header.append(lpAppName).append("]");
        lines.push_back(header);
        lines.push_back(std::string(lpKeyName) + "=" + lpString);
      }
    }
    result = TRUE;
    if (changed) {
      std::string out;
      // Every line is ended with CR LF, so the first change converts a file that had bare
      // newlines.
      for (const auto& l : lines) out += l + "\r\n";
      // ReadAll left the offset at the end, so it must go back to 0. Truncating keeps the tail of
      // a longer old text from surviving.
      bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && ::ftruncate(fd, 0) == 0;
      size_t done = 0;
      while (ok && done < out.size()) {
        // A write may take only part of the data, so done moves on by what was accepted.
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
      }
      if (!ok) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        result = FALSE;
      }
    }
  }
  ::close(fd);
  return result;
}

DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize) {
  // The bare name makes ProfileHostPath choose the Windows directory.
  return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, "win.ini");
}

UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntA(lpAppName, lpKeyName, nDefault, "win.ini");
}
