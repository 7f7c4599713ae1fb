// The reader of app.so's snapshot symbols, on the build's fixture (an ELF shared object
// with symbols of 64, 96, 128 and 160 bytes, and the same as an object file) and on files
// made wrong from it.

#include "tarnex/embedder/elf.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace flutter::embedder {
namespace {

// With the variable unset the result is empty, so the fixture paths then start at the root
// directory.
std::string BundleDir() {
  const char* dir = std::getenv("TARNEX_BUNDLE_DIR");
  return dir != nullptr ? dir : "";
}

// A file that can't be opened reads as an empty string, with no error raised here.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// reader opens the file.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Starts at the highest byte and shifts it up: bytes 34 12 (hex) give 0x12, then 0x1234. The cast
// to unsigned char keeps bytes from 0x80 up from being sign-extended. The caller must keep at + n
// within the string.
uint64_t GetLittle(const std::string& bytes, size_t at, size_t n) {
  uint64_t value = 0;
  for (size_t i = n; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Overwrites n bytes in place, lowest first, so the file keeps its length; bits of the value above
// n bytes are dropped.
void PutLittle(std::string& bytes, size_t at, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

TEST(ElfTest, TheFixturesSymbolsWithTheirSizes) {
  for (const char* file : {"app.so", "app.o"}) {
    auto [elf, err] = ReadSnapshotSymbols(BundleDir() + "/aot_fixture/" + file);
    ASSERT_FALSE(err) << file << ": " << err.Text();
    // The ELF file types: 3 is a shared object, 1 a relocatable object file.
    EXPECT_EQ(elf.type, std::string(file) == "app.so" ? 3 : 1) << file;
    const uint64_t sizes[] = {64, 96, 128, 160};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(elf.symbols[i].size, sizes[i]) << file << " " << i;
    // Four distinct places.
    for (size_t i = 1; i < 4; ++i) EXPECT_NE(elf.symbols[i].value, elf.symbols[0].value) << file;
  }
}

// The name also becomes the test's name and part of its temporary file's name, so it must be
// unique and made of letters and digits only.
struct WrongFile {
  const char* name;
  std::function<std::string(std::string)> make;  // from the fixture's bytes
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const WrongFile& c, std::ostream* out) { *out << c.name; }

class ElfErrorTest : public ::testing::TestWithParam<WrongFile> {};

TEST_P(ElfErrorTest, SaysWhatIsWrong) {
  const WrongFile& c = GetParam();
  const std::string path = ::testing::TempDir() + "/elf_test_" + c.name;
  // Each case starts from a fresh copy of the good fixture, so the one change made to it is what
  // the reader must object to.
  Write(path, c.make(Read(BundleDir() + "/aot_fixture/app.so")));
  auto [elf, err] = ReadSnapshotSymbols(path);
  EXPECT_EQ(err.Text(), c.error);
  // Reached after a mismatch too, because the check above is an EXPECT and does not leave the
  // test.
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    , ElfErrorTest,
    ::testing::Values(
        WrongFile{"Text", [](std::string) { return std::string("not a library\n"); },
                  "not an ELF file"},
        WrongFile{"Empty", [](std::string) { return std::string(); }, "not an ELF file"},
        WrongFile{"HeaderCutShort", [](std::string b) { return b.substr(0, 40); },
                  "malformed ELF file: header cut short"},
        WrongFile{"ThirtyTwoBit",
                  [](std::string b) {
                    // Byte 4 of an ELF file is its class: 1 means 32-bit, 2 means 64-bit.
                    b[4] = 1;
                    return b;
                  },
                  "not a 64-bit little-endian ELF file"},
        WrongFile{"SectionHeadersOutside",
                  [](std::string b) {
                    PutLittle(b, 40, b.size(), 8);  // e_shoff at the end of the file
                    return b;
                  },
                  "malformed ELF file: section headers outside the file"},
        WrongFile{"NoSectionHeaders",
                  [](std::string b) {
                    // With a count of zero there is no table to look in, so the file counts as
                    // well formed but without symbols, and the first missing one is named.
                    PutLittle(b, 60, 0, 2);  // e_shnum
                    return b;
                  },
                  "no symbol _kDartVmSnapshotData"},
        WrongFile{"SymbolTablesCutOff",
                  [](std::string b) {
                    // The section headers right after the file header: the tables they
                    // describe are then past the end.
                    std::string out = b.substr(0, 64) + b.substr(GetLittle(b, 40, 8));
                    // The file header is 64 bytes long, so the moved section headers now start at
                    // offset 64 and e_shoff has to say so.
                    PutLittle(out, 40, 64, 8);
                    return out;
                  },
                  "malformed ELF file: a symbol table outside the file"}),
    [](const ::testing::TestParamInfo<WrongFile>& info) { return std::string(info.param.name); });

TEST(ElfTest, MissingFileGivesTheSystemsMessage) {
  auto [elf, err] = ReadSnapshotSymbols(BundleDir() + "/aot_fixture/no-such-app.so");
  // The text is the system's own for ENOENT, passed on without the path.
  EXPECT_EQ(err.Text(), "No such file or directory");
}

}  // namespace
}  // namespace flutter::embedder
