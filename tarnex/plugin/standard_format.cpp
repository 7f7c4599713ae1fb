/*
 * Writes and reads values in Flutter's standard binary message format: a type byte, then the
 * payload, with a size in front of strings, lists and maps. Writing picks a branch by the
 * variant's type and appends to the caller's buffer; reading moves one position through the input
 * and picks a branch by the type byte. Lists and maps recurse through the value functions, under
 * the same depth limit in both directions. Padding is counted from the start of the buffer, so
 * writer and reader must agree on where the message begins.
 */
#include "tarnex/plugin/standard_format.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/plugin/flutter_error.hpp"

namespace flutter::plugin {
namespace {

// Numbers and typed lists are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the standard format is little-endian");

// These numbers are the wire format and must not change. 5 has no entry, so the reader refuses it
// as a bad type byte.
enum : uint8_t {
  TypeNull = 0,
  TypeTrue = 1,
  TypeFalse = 2,
  TypeInt32 = 3,
  TypeInt64 = 4,
  TypeFloat64 = 6,
  TypeString = 7,
  TypeUint8List = 8,
  TypeInt32List = 9,
  TypeInt64List = 10,
  TypeFloat64List = 11,
  TypeList = 12,
  TypeMap = 13,
  TypeFloat32List = 14,
};

// A typed list's type byte and name; its elements align to their own size.
struct TypedListKind {
  uint8_t type;
  const char* name;
};
// Used in both directions, so the type byte written and the names in errors come from one place. A
// new typed list needs a line here and a case in StandardReader::ReadValue.
template <class L>
constexpr TypedListKind KindOf() {
  if constexpr (std::is_same_v<L, Bytes>) return {TypeUint8List, "a Uint8List"};
  if constexpr (std::is_same_v<L, Int32List>) return {TypeInt32List, "an Int32List"};
  if constexpr (std::is_same_v<L, Int64List>) return {TypeInt64List, "an Int64List"};
  if constexpr (std::is_same_v<L, Float32List>) return {TypeFloat32List, "a Float32List"};
  if constexpr (std::is_same_v<L, Float64List>) return {TypeFloat64List, "a Float64List"};
}

std::string At(size_t pos) { return " at byte " + std::to_string(pos); }

// "1 byte", "2 bytes".
std::string Count(size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// "1 byte remains", "0 bytes remain".
std::string Remain(size_t n) { return Count(n, "byte") + (n == 1 ? " remains" : " remain"); }

// |pos| is the output size when writing and the position of the container's type byte when
// reading.
Error TooDeep(size_t pos) {
  return Error("nesting deeper than " + std::to_string(StandardMaxDepth) + " lists and maps" +
               At(pos));
}

// Writing
// -------

void AppendRaw(Bytes& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

// The type of |n| decides how many bytes are written, which is why callers cast first: 300 as a
// uint16_t gives the bytes 44, 1.
template <class T>
void AppendNumber(Bytes& out, T n) {
  AppendRaw(out, &n, sizeof n);
}

void AppendPadding(Bytes& out, size_t alignment) {
  // The outer remainder turns a full step into none. With alignment 8, a size of 13 gets 3 zero
  // bytes, while a size of 16 gets (8 - 0) % 8 = 0.
  out.resize(out.size() + (alignment - out.size() % alignment) % alignment, 0);
}

// One byte holds sizes up to 253; 254 and 255 announce a 2-byte or 4-byte size, which follows
// without padding. So 253 is written as 253, 254 as 254, 254, 0, and 70000 as 255, 112, 17, 1, 0.
Error AppendSize(Bytes& out, size_t size, const char* what) {
  if (size < 254) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size <= std::numeric_limits<uint16_t>::max()) {
    out.push_back(254);
    AppendNumber(out, static_cast<uint16_t>(size));
  } else if (size <= std::numeric_limits<uint32_t>::max()) {
    out.push_back(255);
    AppendNumber(out, static_cast<uint32_t>(size));
  } else {
    return Error(std::string(what) + " of " + std::to_string(size) +
                 " elements is too long for the standard format");
  }
  return {};
}

Error AppendString(Bytes& out, const std::string& s, const char* what) {
  // Checked before anything is appended, so a refused string adds no bytes. The size written below
  // counts UTF-8 bytes, not characters.
  if (!unicode::ValidUTF8(s)) return Error(std::string(what) + " is not valid UTF-8");
  out.push_back(TypeString);
  if (Error err = AppendSize(out, s.size(), "a string")) return err;
  AppendRaw(out, s.data(), s.size());
  return {};
}

// Declared ahead because AppendMap and AppendValue call each other.
Error AppendValue(Bytes& out, const Value& value, int depth);

// A map's entries, from a Map (sorted by key) or a Record's fields (declaration order).
template <class Entries>
Error AppendMap(Bytes& out, const Entries& entries, int depth) {
  out.push_back(TypeMap);
  if (Error err = AppendSize(out, entries.size(), "a map")) return err;
  for (const auto& [key, item] : entries) {
    // The key is written as a full string value with its own type byte, which ReadMap insists on.
    if (Error err = AppendString(out, key, "a map key")) return err;
    if (Error err = AppendValue(out, item, depth + 1)) return err;
  }
  return {};
}

// On an error, the bytes appended so far stay in |out|, which is then not a complete message.
Error AppendValue(Bytes& out, const Value& value, int depth) {
  return std::visit(
      [&out, depth](const auto& v) -> Error {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.push_back(TypeNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          out.push_back(v ? TypeTrue : TypeFalse);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // The value decides the width: 2147483647 goes out as an int32, 2147483648 as an int64.
          if (v >= std::numeric_limits<int32_t>::min() &&
              v <= std::numeric_limits<int32_t>::max()) {
            out.push_back(TypeInt32);
            AppendNumber(out, static_cast<int32_t>(v));
          } else {
            out.push_back(TypeInt64);
            AppendNumber(out, v);
          }
        } else if constexpr (std::is_same_v<T, double>) {
          out.push_back(TypeFloat64);
          // Comes after the type byte because that byte shifts the offset. A double at the start
          // of a message has its type byte at 0, seven zeros, and its number at 8.
          AppendPadding(out, sizeof v);
          AppendNumber(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return AppendString(out, v, "a string");
        } else if constexpr (IsTypedList<T>) {
          out.push_back(KindOf<T>().type);
          if (Error err = AppendSize(out, v.size(), KindOf<T>().name)) return err;
          // Added for an empty list too, since the reader aligns before it looks at the elements.
          // An empty Int64List at offset 0 is a type byte, a size of 0 and six zeros.
          AppendPadding(out, sizeof(typename T::value_type));
          AppendRaw(out, v.data(), v.size() * sizeof(typename T::value_type));
        } else if constexpr (std::is_same_v<T, RawJSON>) {
          if (!v.text.empty()) {
            return Error::Of(MessageTypeError{"RawJSON has no form in the standard format"});
          }
          out.push_back(TypeNull);
        } else {
          // |depth| is the number of lists and maps around this one. The outermost has 0, so
          // StandardMaxDepth nested levels pass and the next one is refused, even if it is empty.
          if (depth >= StandardMaxDepth) return TooDeep(out.size());
          if constexpr (std::is_same_v<T, Map>) {
            return AppendMap(out, v, depth);
          } else if constexpr (std::is_same_v<T, Record>) {
            return AppendMap(out, v.fields, depth);
          } else {
            // Makes a type newly added to the variant fail to compile here instead of being
            // written as a list.
            static_assert(std::is_same_v<T, List>);
            out.push_back(TypeList);
            if (Error err = AppendSize(out, v.size(), "a list")) return err;
            for (const Value& item : v) {
              if (Error err = AppendValue(out, item, depth + 1)) return err;
            }
          }
        }
        return {};
      },
      value.AsVariant());
}

}  // namespace

// Bytes already in |message| count towards the alignment: after a one-byte prefix, a double gets
// six bytes of padding instead of seven.
Error AppendStandardValue(Bytes& message, const Value& value) {
  return AppendValue(message, value, 0);
}

// Reading
// -------

Error StandardReader::ReadValue(Value* out) { return ReadValue(out, 0); }

Error StandardReader::ReadByte(uint8_t* out, const char* what) {
  const uint8_t* p = nullptr;
  if (Error err = Take(1, what, &p)) return err;
  *out = *p;
  return {};
}

// ReadValue stops after one value and does not mind what follows, so a caller expecting the end of
// the message has to ask here.
Error StandardReader::ExpectEnd() const {
  if (pos_ == size_) return {};
  return Error(Count(size_ - pos_, "trailing byte") + At(pos_));
}

Error StandardReader::Truncated(size_t n, std::string_view what) const {
  return Error("truncated" + At(pos_) + ": " + std::string(what) + " needs " + Count(n, "byte") +
               ", " + Remain(size_ - pos_));
}

Error StandardReader::Take(size_t n, const char* what, const uint8_t** out) {
  // Comparing with what remains avoids an overflow in pos_ + n. The subtraction cannot wrap as
  // long as pos_ never passes size_, which the checks before each advance preserve.
  if (n > size_ - pos_) return Truncated(n, what);
  *out = data_ + pos_;
  pos_ += n;
  return {};
}

Error StandardReader::Align(size_t alignment, const char* what) {
  // Must give the same count as AppendPadding at the same offset. With alignment 1 it is 0, which
  // is how ReadNumber reads unpadded numbers.
  const size_t n = (alignment - pos_ % alignment) % alignment;
  if (n > size_ - pos_) return Truncated(n, std::string("the padding before ") + what);
  for (size_t i = 0; i < n; ++i) {
    // The error names the start of the padding, not the offending byte; pos_ moves only once all
    // of it has been checked.
    if (data_[pos_ + i] != 0)
      return Error(std::string("non-zero padding before ") + what + At(pos_));
  }
  pos_ += n;
  return {};
}

template <class T>
Error StandardReader::ReadNumber(T* out, const char* what, size_t alignment) {
  if (Error err = Align(alignment, what)) return err;
  const uint8_t* p = nullptr;
  if (Error err = Take(sizeof(T), what, &p)) return err;
  // Copied rather than read through a cast pointer, since an int32 directly follows its type byte
  // and may lie at any address.
  std::memcpy(out, p, sizeof(T));
  return {};
}

// Reverses AppendSize: 254, 44, 1 gives 300. A longer form than necessary is accepted, so 254, 5,
// 0 gives 5.
Error StandardReader::ReadSize(uint32_t* out) {
  uint8_t first = 0;
  if (Error err = ReadByte(&first, "a size")) return err;
  if (first < 254) {
    *out = first;
    return {};
  }
  if (first == 254) {
    uint16_t size = 0;
    Error err = ReadNumber(&size, "a 2-byte size", 1);
    *out = size;
    return err;
  }
  return ReadNumber(out, "a 4-byte size", 1);
}

Error StandardReader::TakeElements(uint32_t count, size_t element_size, const char* what,
                                   const uint8_t** out) {
  // Checked before anything is allocated for them, so that a forged size costs nothing.
  if (count > (size_ - pos_) / element_size) {
    return Error("size past the end" + At(pos_) + ": " + what + " of " +
                 Count(count, element_size == 1 ? "byte" : "element") + ", " +
                 Remain(size_ - pos_));
  }
  *out = data_ + pos_;
  pos_ += count * element_size;
  return {};
}

template <class L>
Error StandardReader::ReadTypedList(L* out, const char* what) {
  using Element = typename L::value_type;
  uint32_t count = 0;
  if (Error err = ReadSize(&count)) return err;
  // Done before the elements are taken, so that the bounds check measures only what is left after
  // the padding.
  if (Error err = Align(sizeof(Element), what)) return err;
  const uint8_t* p = nullptr;
  if (Error err = TakeElements(count, sizeof(Element), what, &p)) return err;
  out->resize(count);
  if (count > 0) std::memcpy(out->data(), p, count * sizeof(Element));  // data() may be null
  return {};
}

Error StandardReader::ReadString(std::string* out) {
  uint32_t count = 0;
  if (Error err = ReadSize(&count)) return err;
  const uint8_t* p = nullptr;
  if (Error err = TakeElements(count, 1, "a string", &p)) return err;
  const std::string_view text(reinterpret_cast<const char*>(p), count);
  // Checked in the input, so only valid text is copied to |out|. pos_ is already past the text,
  // hence the position computed from |p|.
  if (!unicode::ValidUTF8(text)) return Error("invalid UTF-8 in a string" + At(p - data_));
  out->assign(text);
  return {};
}

Error StandardReader::ReadList(List* out, int depth) {
  uint32_t count = 0;
  if (Error err = ReadSize(&count)) return err;
  // Each value takes at least its type byte.
  if (count > size_ - pos_) {
    return Error("size past the end" + At(pos_) + ": a list of " + Count(count, "value") + ", " +
                 Remain(size_ - pos_));
  }
  // The count is now bounded by the bytes left, so a huge size in a short message never reaches
  // this allocation.
  out->resize(count);
  for (Value& item : *out) {
    if (Error err = ReadValue(&item, depth + 1)) return err;
  }
  return {};
}

Error StandardReader::ReadMap(Map* out, int depth) {
  uint32_t count = 0;
  if (Error err = ReadSize(&count)) return err;
  // Each pair takes at least two type bytes.
  if (count > (size_ - pos_) / 2) {
    return Error("size past the end" + At(pos_) + ": a map of " + Count(count, "pair") + ", " +
                 Remain(size_ - pos_));
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Kept so that a key of the wrong type is reported at its type byte, which ReadByte has
    // already passed.
    const size_t start = pos_;
    uint8_t type = 0;
    if (Error err = ReadByte(&type, "a map key")) return err;
    if (type != TypeString) return Error("a map key is not a string" + At(start));
    std::string key;
    if (Error err = ReadString(&key)) return err;
    Value item;
    if (Error err = ReadValue(&item, depth + 1)) return err;
    // A repeated key is no error: the last value wins.
    out->insert_or_assign(std::move(key), std::move(item));
  }
  return {};
}

// On a failure |out| keeps its earlier value, because nested results are built in locals and moved
// over only when complete. The read position is not restored.
Error StandardReader::ReadValue(Value* out, int depth) {
  const size_t start = pos_;
  uint8_t type = 0;
  if (Error err = ReadByte(&type, "a value")) return err;
  // Each case reads into a value of its own type, then moves it into |out|.
  auto read = [out](auto value, auto&& reader) -> Error {
    if (Error err = reader(&value)) return err;
    *out = std::move(value);
    return {};
  };
  // The empty list passed in serves to select the type; its ReadTypedList instance and error name
  // follow from that.
  auto typed = [this, &read](auto list) {
    using L = decltype(list);
    return read(std::move(list), [this](L* v) { return ReadTypedList(v, KindOf<L>().name); });
  };
  switch (type) {
    case TypeNull:
      *out = Value();
      return {};
    case TypeTrue:
    case TypeFalse:
      *out = type == TypeTrue;
      return {};
    case TypeInt32:
      return read(int32_t{}, [this](int32_t* v) { return ReadNumber(v, "an int32", 1); });
    case TypeInt64:
      return read(int64_t{}, [this](int64_t* v) { return ReadNumber(v, "an int64", 1); });
    case TypeFloat64:
      // Among the plain numbers only a float64 is aligned, as in AppendValue; an int64 follows its
      // type byte directly.
      return read(double{}, [this](double* v) { return ReadNumber(v, "a float64", 8); });
    case TypeString:
      return read(std::string(), [this](std::string* v) { return ReadString(v); });
    case TypeUint8List:
      return typed(Bytes());
    case TypeInt32List:
      return typed(Int32List());
    case TypeInt64List:
      return typed(Int64List());
    case TypeFloat32List:
      return typed(Float32List());
    case TypeFloat64List:
      return typed(Float64List());
    case TypeList:
    case TypeMap:
      // Checked before the size is read or anything is recursed into, so the input cannot drive
      // the call stack deeper than the limit.
      if (depth >= StandardMaxDepth) return TooDeep(start);
      if (type == TypeList) {
        return read(List(), [this, depth](List* v) { return ReadList(v, depth); });
      }
      return read(Map(), [this, depth](Map* v) { return ReadMap(v, depth); });
    default:
      return Error("bad type byte " + std::to_string(type) + At(start));
  }
}

}  // namespace flutter::plugin
