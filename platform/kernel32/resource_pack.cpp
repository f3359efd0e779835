// Resource packs and the ELF section that carries them; every read is by
// explicit offset, checked against the size first.
#include "resource_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace platform::resources {
namespace {

// The readers assemble values from single bytes, so they give little-endian results on any host
// and need no alignment.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

// Overwrites four bytes that must exist already, so WritePack sizes the header and table before
// filling them.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Succeeds only with all size bytes; reaching the end of the file early is a failure. pread takes
// its own offset, so the descriptor's position does not matter.
bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>* out) {
  out->assign(size, 0);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out->data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// "#123" becomes the number 123, while "#12a", "#70000" and a lone "#" stay names.
ResourceId ResourceId::Name(const std::string& s) {
  if (s.size() > 1 && s[0] == '#') {
    unsigned long v = 0;
    bool digits = true;
    for (size_t i = 1; i < s.size() && digits; ++i) {
      digits = s[i] >= '0' && s[i] <= '9';
      v = v * 10 + static_cast<unsigned long>(s[i] - '0');
      // Stopping as soon as the value passes 16 bits also keeps a long digit string from
      // overflowing v.
      if (v > 0xFFFF) digits = false;
    }
    if (digits) return Number(static_cast<uint16_t>(v));
  }
  ResourceId id{true, 0, s};
  // Names are stored in capitals, so "icon" and "Icon" give the same id. Only ASCII letters
  // change.
  for (char& c : id.name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return id;
}

std::string ResourceId::ToString() const { return is_name ? name : std::to_string(number); }

// Lays out the header, the entry table, the name pool and then the data. All names are pooled
// first, because the pool's size decides where the data begins.
std::vector<uint8_t> WritePack(const std::vector<Resource>& resources) {
  std::string pool;
  std::map<std::string, uint32_t> pooled;
  // A number stands for itself; a name becomes its pool offset with kNameFlag set. Equal names
  // share one string: "A" then "BC" get offsets 0 and 2, and a second "A" gets 0 again.
  auto word = [&](const ResourceId& id) -> uint32_t {
    if (!id.is_name) return id.number;
    auto it = pooled.find(id.name);
    if (it != pooled.end()) return kNameFlag | it->second;
    uint32_t at = static_cast<uint32_t>(pool.size());
    pool += id.name;
    pool += '\0';
    pooled.emplace(id.name, at);
    return kNameFlag | at;
  };
  std::vector<uint32_t> words;
  for (const auto& r : resources) {
    words.push_back(word(r.type));
    words.push_back(word(r.name));
  }
  std::vector<uint8_t> out(kPackHeaderSize + kPackEntrySize * resources.size(), 0);
  std::memcpy(out.data(), kPackMagic, 8);
  Put32(&out, 8, kPackVersion);
  Put32(&out, 12, static_cast<uint32_t>(resources.size()));
  Put32(&out, 16, static_cast<uint32_t>(pool.size()));
  out.insert(out.end(), pool.begin(), pool.end());
  for (size_t i = 0; i < resources.size(); ++i) {
    while (out.size() % 8 != 0) out.push_back(0);
    // The padding above puts each blob on a multiple of 8 from the start of the pack: 45 bytes
    // grow to 48, and the offset stored is 48.
    size_t entry = kPackHeaderSize + kPackEntrySize * i;
    Put32(&out, entry, words[2 * i]);
    Put32(&out, entry + 4, words[2 * i + 1]);
    // The current size is where the blob will start, so it must be stored before the insert below.
    Put32(&out, entry + 8, static_cast<uint32_t>(out.size()));
    Put32(&out, entry + 12, static_cast<uint32_t>(resources[i].data.size()));
    out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
  }
  return out;
}

// Fills *out only on success; on failure it sets *error and leaves *out alone.
bool ParsePack(std::vector<uint8_t> bytes, Pack* out, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = "resource pack: " + what;
    return false;
  };
  const uint64_t size = bytes.size();
  if (size < kPackHeaderSize) return fail("shorter than its header");
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, kPackMagic, 8) != 0) return fail("bad magic");
  if (Get32(p + 8) != kPackVersion) return fail("unknown version " + std::to_string(Get32(p + 8)));
  // The sums are done in 64 bits, so a huge count cannot wrap and slip past the size test.
  const uint64_t count = Get32(p + 12), pool_size = Get32(p + 16);
  const uint64_t pool_at = kPackHeaderSize + kPackEntrySize * count;
  // The first test guarantees that size - pool_at does not go below zero in the second.
  if (pool_at > size || pool_size > size - pool_at) return fail("entry table or name pool past the end");
  const uint8_t* pool = p + pool_at;
  // Reverses the word lambda of WritePack, refusing empty names, the number 0 and numbers above
  // 0xFFFF.
  auto id_of = [&](uint32_t w, ResourceId* id) {
    if (w & kNameFlag) {
      uint64_t at = w & ~kNameFlag;
      if (at >= pool_size) return false;
      // The search ends at the pool's end, so a name without its NUL is refused before a string is
      // built from it.
      const void* nul = std::memchr(pool + at, 0, pool_size - at);
      if (nul == nullptr) return false;
      *id = ResourceId{true, 0, std::string(reinterpret_cast<const char*>(pool + at))};
      return !id->name.empty();
    }
    if (w == 0 || w > 0xFFFF) return false;
    *id = ResourceId::Number(static_cast<uint16_t>(w));
    return true;
  };
  Pack pack;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = p + kPackHeaderSize + kPackEntrySize * i;
    PackEntry entry;
    if (!id_of(Get32(e), &entry.type) || !id_of(Get32(e + 4), &entry.name))
      return fail("entry " + std::to_string(i) + ": bad type or name");
    // Counted from the start of the pack, which is why DataOf adds it to the start of pack.bytes.
    entry.offset = Get32(e + 8);
    entry.size = Get32(e + 12);
    // Compares by subtraction to avoid overflow: in a pack of 100 bytes, offset 90 with size 20
    // fails because only 10 remain.
    if (entry.offset > size || entry.size > size - entry.offset)
      return fail("entry " + std::to_string(i) + ": data past the end");
    pack.entries.push_back(std::move(entry));
  }
  // p and pool point into bytes, so it is moved only after the last entry has been read.
  pack.bytes = std::move(bytes);
  *out = std::move(pack);
  return true;
}

// A file without the section is no error: the result is true with *found false. False means the
// file could not be read or is malformed, with the reason in *error.
bool ReadElfSection(const std::string& path, const char* section, std::vector<uint8_t>* out, bool* found,
                    std::string* error) {
  *found = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  // Closes the descriptor on every return from here on.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const off_t file_size = ::lseek(fd, 0, SEEK_END);
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what;
    return false;
  };
  std::vector<uint8_t> ident;
  // 0x34 and 0x40 are the header sizes of 32-bit and 64-bit ELF. A file between the two is read as
  // the shorter, and refused below if it claims to be 64-bit.
  if (file_size < 0x34 || !ReadAt(fd, 0, 0x40 <= file_size ? 0x40 : 0x34, &ident)) return fail("not an ELF file");
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return fail("not an ELF file");
  // The Get helpers decode little-endian only.
  if (ident[5] != 1) return fail("not a little-endian ELF file");
  const bool is64 = ident[4] == 2;
  if (!is64 && ident[4] != 1) return fail("unknown ELF class");
  if (is64 && ident.size() < 0x40) return fail("truncated ELF header");
  const uint64_t shoff = is64 ? Get64(&ident[0x28]) : Get32(&ident[0x20]);
  const uint16_t shentsize = Get16(&ident[is64 ? 0x3A : 0x2E]);
  const uint16_t shnum = Get16(&ident[is64 ? 0x3C : 0x30]);
  const uint16_t shstrndx = Get16(&ident[is64 ? 0x3E : 0x32]);
  const uint16_t min_entry = is64 ? 0x40 : 0x28;
  if (shnum == 0) return true;  // no section table: no resources
  if (shentsize < min_entry || shstrndx >= shnum) return fail("bad section header table");
  const uint64_t table_size = static_cast<uint64_t>(shentsize) * shnum;
  if (shoff > static_cast<uint64_t>(file_size) || table_size > static_cast<uint64_t>(file_size) - shoff)
    return fail("section header table past the end of the file");
  std::vector<uint8_t> table;
  if (!ReadAt(fd, shoff, table_size, &table)) return fail("cannot read the section headers");
  struct Section {
    uint32_t name, type;
    uint64_t offset, size;
  };
  auto section_at = [&](uint16_t i) {
    // Steps by the file's own entry size, which may be larger than the minimum.
    const uint8_t* s = &table[static_cast<size_t>(i) * shentsize];
    return is64 ? Section{Get32(s), Get32(s + 4), Get64(s + 0x18), Get64(s + 0x20)}
                : Section{Get32(s), Get32(s + 4), Get32(s + 0x10), Get32(s + 0x14)};
  };
  auto in_file = [&](const Section& s) {
    return s.offset <= static_cast<uint64_t>(file_size) && s.size <= static_cast<uint64_t>(file_size) - s.offset;
  };
  const Section strtab = section_at(shstrndx);
  // The cap of 64 MiB limits what is allocated for a size taken from the file.
  if (!in_file(strtab) || strtab.size > (64u << 20)) return fail("bad section name table");
  std::vector<uint8_t> names;
  if (!ReadAt(fd, strtab.offset, static_cast<size_t>(strtab.size), &names)) return fail("cannot read section names");
  const size_t wanted = std::strlen(section);
  for (uint16_t i = 0; i < shnum; ++i) {
    const Section s = section_at(i);
    // There must be room for the name and its NUL. The NUL is compared too, so a longer name with
    // the same beginning does not match.
    if (s.name >= names.size() || names.size() - s.name < wanted + 1) continue;
    if (std::memcmp(&names[s.name], section, wanted + 1) != 0) continue;
    // A NOBITS section takes up no bytes in the file, so there is nothing to read from it.
    if (s.type == 8 /* SHT_NOBITS */ || !in_file(s)) return fail(std::string("section ") + section + " past the end");
    if (!ReadAt(fd, s.offset, static_cast<size_t>(s.size), out)) return fail("cannot read the resource section");
    *found = true;
    return true;
  }
  return true;
}

}  // namespace platform::resources
