#include "tarnex/embedder/elf.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

// The layout is read by offset rather than through <elf.h>: the Windows build has no such
// header, and the engine reads app.so there too. No Debian library gives symbol sizes
// more simply than these few offsets (libelf would need a Windows build of its own).
namespace flutter::embedder {
namespace {

constexpr size_t kHeaderSize = 64;         // Elf64_Ehdr
constexpr size_t kSectionHeaderSize = 64;  // Elf64_Shdr
constexpr size_t kSymbolSize = 24;         // Elf64_Sym
constexpr uint32_t kSymtab = 2;            // SHT_SYMTAB
constexpr uint32_t kDynsym = 11;           // SHT_DYNSYM

uint64_t Little(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

class File {
 public:
  explicit File(const std::string& path)
      : in_(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<uint64_t>(in_.tellg());
    }
  }
  bool Open() const { return static_cast<bool>(in_); }
  uint64_t Size() const { return size_; }

  // The |n| bytes at |offset|; false when they are not all in the file.
  bool Read(uint64_t offset, uint64_t n, std::vector<unsigned char>& out) {
    if (offset > size_ || n > size_ - offset) return false;
    out.resize(static_cast<size_t>(n));
    in_.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in_.read(reinterpret_cast<char*>(out.data()),
                                      static_cast<std::streamsize>(n)));
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

struct Section {
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// Fills in each name of snapshot_symbol_names not found yet from the symbol table
// |table| (its strings in |strings|).
void TakeSymbols(const std::vector<unsigned char>& table, const std::vector<unsigned char>& strings,
                 std::array<bool, 4>& found, SnapshotSymbols& out) {
  for (size_t at = 0; at + kSymbolSize <= table.size(); at += kSymbolSize) {
    const unsigned char* sym = table.data() + at;
    const uint64_t name = Little(sym, 4);
    if (Little(sym + 6, 2) == 0 || name >= strings.size()) continue;  // undefined, or no name
    const char* text = reinterpret_cast<const char*>(strings.data() + name);
    const char* end = reinterpret_cast<const char*>(strings.data() + strings.size());
    const auto length = static_cast<size_t>(std::find(text, end, '\0') - text);
    for (size_t i = 0; i < found.size(); ++i) {
      if (!found[i] && std::string_view(text, length) == snapshot_symbol_names[i]) {
        out.symbols[i] = {Little(sym + 8, 8), Little(sym + 16, 8)};
        found[i] = true;
      }
    }
  }
}

}  // namespace

Result<SnapshotSymbols> ReadSnapshotSymbols(const std::string& path) {
  File file(path);
  if (!file.Open()) return {{}, Error(std::strerror(errno))};
  std::vector<unsigned char> header;
  if (!file.Read(0, 4, header) || std::memcmp(header.data(), "\x7f" "ELF", 4) != 0) {
    return {{}, Error("not an ELF file")};
  }
  if (!file.Read(0, kHeaderSize, header)) return {{}, Error("malformed ELF file: header cut short")};
  // EI_CLASS 2 (64-bit), EI_DATA 1 (little-endian).
  if (header[4] != 2 || header[5] != 1) return {{}, Error("not a 64-bit little-endian ELF file")};
  SnapshotSymbols out;
  out.type = static_cast<uint16_t>(Little(&header[16], 2));
  const uint64_t section_offset = Little(&header[40], 8);
  const uint64_t entry_size = Little(&header[58], 2);
  const uint64_t count = Little(&header[60], 2);
  std::vector<unsigned char> bytes;
  if (count > 0 && (entry_size < kSectionHeaderSize ||
                    !file.Read(section_offset, entry_size * count, bytes))) {
    return {{}, Error("malformed ELF file: section headers outside the file")};
  }
  std::vector<Section> sections;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* s = bytes.data() + i * entry_size;
    sections.push_back({static_cast<uint32_t>(Little(s + 4, 4)), Little(s + 24, 8),
                        Little(s + 32, 8), static_cast<uint32_t>(Little(s + 40, 4))});
  }
  std::array<bool, 4> found{};
  // The dynamic table first: it is what the engine's loader and dlsym see.
  for (const uint32_t type : {kDynsym, kSymtab}) {
    for (const Section& table : sections) {
      if (table.type != type) continue;
      std::vector<unsigned char> symbols;
      std::vector<unsigned char> strings;
      if (table.link >= sections.size() || !file.Read(table.offset, table.size, symbols) ||
          !file.Read(sections[table.link].offset, sections[table.link].size, strings)) {
        return {{}, Error("malformed ELF file: a symbol table outside the file")};
      }
      TakeSymbols(symbols, strings, found, out);
    }
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) return {{}, Error(std::string("no symbol ") + snapshot_symbol_names[i])};
  }
  return {out, {}};
}

}  // namespace flutter::embedder
