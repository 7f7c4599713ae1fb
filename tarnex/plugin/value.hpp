#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

// Raw bytes as they travel on a channel.
using Bytes = std::vector<uint8_t>;

// The undecoded text of exactly one JSON value, byte for byte as it came in.
// A zero-length RawJSON stands for an absent value.
struct RawJSON {
  std::string text;
  bool operator==(const RawJSON&) const = default;
};

class Value;

// A JSON array.
using List = std::vector<Value>;
// The typed lists of the standard binary codec (its Uint8List is Bytes).
using Int32List = std::vector<int32_t>;
using Int64List = std::vector<int64_t>;
using Float32List = std::vector<float>;
using Float64List = std::vector<double>;

// Whether T is one of the typed lists above or Bytes.
template <class T>
inline constexpr bool IsTypedList =
    std::is_same_v<T, Bytes> || std::is_same_v<T, Int32List> || std::is_same_v<T, Int64List> ||
    std::is_same_v<T, Float32List> || std::is_same_v<T, Float64List>;
// A JSON object with text keys; written sorted by key.
using Map = std::map<std::string, Value>;

// A record: named fields written in declaration order (unlike Map).
struct Record {
  std::vector<std::pair<std::string, Value>> fields;
  bool operator==(const Record&) const;
};

// The one dynamically typed value of the messaging layer: arguments, replies,
// results and decoded messages. Empty (std::monostate) means "no value" and is
// written as JSON null. The JSON writer writes a typed list as an array of numbers.
class Value {
 public:
  using Variant =
      std::variant<std::monostate, bool, int64_t, double, std::string, List, Map, Record, RawJSON,
                   Bytes, Int32List, Int64List, Float32List, Float64List>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Every integral type but bool becomes a 64-bit integer.
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Map m) : v_(std::move(m)) {}
  Value(Record r) : v_(std::move(r)) {}
  Value(RawJSON r) : v_(std::move(r)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(Int32List l) : v_(std::move(l)) {}
  Value(Int64List l) : v_(std::move(l)) {}
  Value(Float32List l) : v_(std::move(l)) {}
  Value(Float64List l) : v_(std::move(l)) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }

  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(v_);
  }

  // The held T, or null when the value holds another type.
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&v_);
  }

  const Variant& AsVariant() const { return v_; }

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Variant v_;
};

inline bool Record::operator==(const Record& other) const { return fields == other.fields; }

}  // namespace flutter
