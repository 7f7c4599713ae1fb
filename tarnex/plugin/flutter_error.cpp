/*
 * Builds the messages of the typed codec errors and the textual form of a Value that they can
 * contain. DefaultText starts with an empty string and AppendDefaultText appends to it, choosing
 * the form by the type held and calling itself for the items of containers, so nested values end
 * up in the same string.
 */
#include "tarnex/plugin/flutter_error.hpp"

#include <charconv>
#include <type_traits>

namespace flutter::plugin {
namespace {

void AppendDefaultText(std::string& out, const Value& value);

template <class N>
void AppendNumber(std::string& out, N n) {
  // Large enough for the longest results: 20 characters for an int64_t, 24 for a double in
  // shortest form. to_chars writes no terminator, so r.ptr marks the end.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void AppendDefaultText(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "<nil>";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
          AppendNumber(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += v;
        } else if constexpr (std::is_same_v<T, List> || IsTypedList<T>) {
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ' ';
            AppendDefaultText(out, v[i]);
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, Map>) {
          out += "map[";
          bool first = true;
          for (const auto& [key, item] : v) {
            if (!first) out += ' ';
            first = false;
            out += key;
            out += ':';
            AppendDefaultText(out, item);
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, Record>) {
          out += '{';
          for (size_t i = 0; i < v.fields.size(); ++i) {
            if (i > 0) out += ' ';
            // Field names are left out: fields a=1 and b=2 give {1 2}, where a Map would give
            // map[a:1 b:2].
            AppendDefaultText(out, v.fields[i].second);
          }
          out += '}';
        } else {
          // A type newly added to Value stops compilation here instead of being printed as bytes.
          static_assert(std::is_same_v<T, RawJSON>);
          out += '[';
          for (size_t i = 0; i < v.text.size(); ++i) {
            if (i > 0) out += ' ';
            // Going through unsigned char keeps bytes above 127 positive where char is signed:
            // 0xE2 prints as 226, not 4294967266.
            AppendNumber(out, static_cast<unsigned>(static_cast<unsigned char>(v.text[i])));
          }
          out += ']';
        }
      },
      value.AsVariant());
}

}  // namespace

std::string DefaultText(const Value& value) {
  std::string out;
  AppendDefaultText(out, value);
  return out;
}

std::string FlutterError::Error() const {
  return "Error " + Code + " in Flutter: " + Message + " (" + DefaultText(Details) + ")";
}

std::string MethodNotImplemented::Error() const {
  return "method " + method + " not implemented on the Dart side";
}

std::string MessageTypeError::Error() const {
  return "invalid type provided to message codec: " + hint;
}

}  // namespace flutter::plugin
