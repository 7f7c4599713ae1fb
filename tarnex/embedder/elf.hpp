#pragma once

// The four snapshot symbols of an application's ahead-of-time compiled code (app.so), read
// from the file's symbol tables. app.so is an ELF file on every platform, Windows too.

#include <array>
#include <cstdint>
#include <string>

#include "tarnex/error.hpp"

namespace flutter::embedder {

// In the order of the engine's project arguments: VM data, VM instructions, isolate data,
// isolate instructions.
inline constexpr std::array<const char*, 4> snapshot_symbol_names = {
    "_kDartVmSnapshotData", "_kDartVmSnapshotInstructions", "_kDartIsolateSnapshotData",
    "_kDartIsolateSnapshotInstructions"};

struct ElfSymbol {
  uint64_t value = 0;  // its address in the file's image (st_value)
  uint64_t size = 0;   // st_size
};

struct SnapshotSymbols {
  uint16_t type = 0;  // e_type: 3 (ET_DYN) for a shared object
  std::array<ElfSymbol, 4> symbols;  // in the order of snapshot_symbol_names
};

// Reads the defined snapshot symbols of the 64-bit little-endian ELF at |path| (UTF-8),
// from its dynamic symbol table, else its full one. The file is read only as far as its
// header, section headers and symbol tables. Errors: the system's message when the file
// cannot be read, "not an ELF file", "not a 64-bit little-endian ELF file", "malformed ELF
// file: ..." (a table outside the file), "no symbol <name>". Any thread.
Result<SnapshotSymbols> ReadSnapshotSymbols(const std::string& path);

}  // namespace flutter::embedder
