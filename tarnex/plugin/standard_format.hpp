#pragma once

// The standard binary format of channel values, which the standard message and method
// codecs share. Little-endian. One type byte, then the value:
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64 (aligned to 8), 7 string (size,
//   UTF-8), 8 Uint8List (size, bytes), 9 Int32List (size, aligned to 4), 10 Int64List
//   (size, aligned to 8), 11 Float64List (size, aligned to 8), 12 list (size, values),
//   13 map (size, key/value pairs), 14 Float32List (size, aligned to 4).
// A size is one byte below 254; 254 then 2 bytes; 255 then 4 bytes. Alignment counts from
// the start of the whole message (a method call's or envelope's first byte included) and
// is made of zero bytes.
//
// How values map: empty is null; int64 is written as int32 when it fits (both read back
// as int64); Bytes, Int32List, Int64List, Float32List and Float64List are the typed
// lists; List is a list; Map and Record are maps with string keys (a Record's in
// declaration order). A map read back is a Map: it must have string keys, and of keys
// that repeat the last one counts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarnex/error.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// Lists and maps nest at most this deep, both ways, so that reading (which recurses)
// stays within any thread's stack.
inline constexpr int StandardMaxDepth = 256;

// Appends |value| to |message|, whose first byte is where alignment counts from.
// Fails for a non-empty RawJSON (a MessageTypeError), a string or map key that is not
// valid UTF-8, a size above 2^32-1 or nesting deeper than StandardMaxDepth; |message|
// then holds a partial value.
Error AppendStandardValue(Bytes& message, const Value& value);

// Reads values and bytes from a message, one after the other, never past its end. Every
// failure names what it met and where ("at byte N", counted from the message's start).
// |message| must outlive the reader. Not thread-safe; one reader per message.
class StandardReader {
 public:
  explicit StandardReader(const Bytes& message) : data_(message.data()), size_(message.size()) {}

  // Reads one value.
  Error ReadValue(Value* out);

  // Reads one raw byte; |what| names it in the truncation error.
  Error ReadByte(uint8_t* out, const char* what);

  // Fails when bytes remain after what was read.
  Error ExpectEnd() const;

  size_t Offset() const { return pos_; }

 private:
  Error ReadValue(Value* out, int depth);
  Error ReadSize(uint32_t* out);
  // "truncated at byte <here>: <what> needs <n> bytes, ..."
  Error Truncated(size_t n, std::string_view what) const;
  // Takes the next |n| bytes, which hold |what|.
  Error Take(size_t n, const char* what, const uint8_t** out);
  Error Align(size_t alignment, const char* what);
  // Takes |count| elements of |element_size| bytes, or fails with "size past the end".
  Error TakeElements(uint32_t count, size_t element_size, const char* what, const uint8_t** out);
  template <class T>
  Error ReadNumber(T* out, const char* what, size_t alignment);
  template <class L>
  Error ReadTypedList(L* out, const char* what);
  Error ReadString(std::string* out);
  Error ReadList(List* out, int depth);
  Error ReadMap(Map* out, int depth);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace flutter::plugin
