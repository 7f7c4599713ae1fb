
/*
 * Reads a test's settings and Dart commands from JSON into Scenario and DartCommand values.
 * LoadScenario parses scenario.json whole, while ControlFile::Poll picks up lines appended to a
 * control file and keeps its byte offset and line count between polls. Both pass commands to the
 * same ParseCommand, which takes the message bytes from plain text, hex or a call encoded by
 * AppendStandard. The parsers return an error message, or an empty string on success; after an
 * error the output may be partly filled.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "standin/internal.hpp"
#include "tarnex/internal/rapidjson/rapidjson.hpp"

namespace standin::internal {

namespace {

// Takes digits in pairs, in either case: "4aF0" gives 74 and 240. An empty string gives no bytes.
// After a bad digit, |out| still holds the bytes before it.
std::string ParseHex(const std::string& hex, std::vector<uint8_t>& out) {
  // This check also keeps hex[i + 1] within the string in the loop below.
  if (hex.size() % 2 != 0) return "\"hex\" has an odd number of digits";
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return "\"hex\" holds a non-hex digit";
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return "";
}

// Appends |v| in the standard binary codec, as the framework's side writes it: an integer
// as int32 when it fits, else int64; a double aligned to 8 from the message's start; an
// object as a map with string keys. |out| holds the message from its first byte.
void AppendStandard(const rapidjson::Value& v, std::vector<uint8_t>& out) {
  // Lowest byte first, whatever the machine's own order: 0x0102 in two bytes is 02 01.
  auto little_endian = [&out](uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  // A length below 254 is its own byte; 254 and 255 announce two or four bytes of length. So 300
  // becomes 254, 44, 1.
  auto size = [&](size_t n) {
    if (n < 254) {
      out.push_back(static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
      out.push_back(254);
      little_endian(n, 2);
    } else {
      out.push_back(255);
      little_endian(n, 4);
    }
  };
  if (v.IsNull()) {
    out.push_back(0);
  } else if (v.IsBool()) {
    out.push_back(v.GetBool() ? 1 : 2);
  } else if (v.IsInt()) {
    // The order of the tests matters: 5 also passes IsInt64 and IsNumber, so the narrowest type is
    // tried first.
    out.push_back(3);
    little_endian(static_cast<uint32_t>(v.GetInt()), 4);
  } else if (v.IsInt64()) {
    out.push_back(4);
    little_endian(static_cast<uint64_t>(v.GetInt64()), 8);
  } else if (v.IsNumber()) {
    // Reached by fractions, by 1.0, and by integers too large for int64. The padding follows the
    // type byte: if that is at offset 8, seven zeros bring the value to offset 16.
    out.push_back(6);
    while (out.size() % 8 != 0) out.push_back(0);
    const double d = v.GetDouble();
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    little_endian(bits, 8);
  } else if (v.IsString()) {
    out.push_back(7);
    // Counts UTF-8 bytes, not characters.
    size(v.GetStringLength());
    out.insert(out.end(), v.GetString(), v.GetString() + v.GetStringLength());
  } else if (v.IsArray()) {
    out.push_back(12);
    size(v.Size());
    // Items go into the same |out|, so that a nested double is aligned within the whole message.
    for (const rapidjson::Value& item : v.GetArray()) AppendStandard(item, out);
  } else {
    // Only objects are left here. The size counts pairs, which follow in document order, name
    // before value.
    out.push_back(13);
    size(v.MemberCount());
    for (auto m = v.MemberBegin(); m < v.MemberEnd(); ++m) {
      AppendStandard(m->name, out);
      AppendStandard(m->value, out);
    }
  }
}

// {"method": name, "args": any JSON value} as a method call of the standard method codec.
std::string ParseStandardCall(const rapidjson::Value& v, std::vector<uint8_t>& out) {
  // IsObject must come first, as the member lookups require an object. Comparing the count refuses
  // extra and repeated members: "method" with an unknown third name beside "args" makes 3, not 2.
  if (!v.IsObject() || !v.HasMember("method") || !v["method"].IsString() ||
      v.MemberCount() != (v.HasMember("args") ? 2u : 1u)) {
    return "\"standard_call\" must be {\"method\": string, \"args\": value}";
  }
  // Starting from empty makes the method name's type byte offset 0, from which AppendStandard
  // aligns doubles.
  out.clear();
  AppendStandard(v["method"], out);
  if (v.HasMember("args")) {
    AppendStandard(v["args"], out);
  } else {
    // Missing "args" are sent as null, the same byte as an explicit null.
    out.push_back(0);
  }
  return "";
}

std::string ParseCommand(const rapidjson::Value& v, DartCommand& out) {
  if (!v.IsObject()) return "a command must be an object";
  // Clears what a reused |out| held, so members not named in the JSON have their defaults.
  out = DartCommand{};
  bool have_channel = false;
  // A flag, because an empty "text" is a valid choice that |bytes| alone would not show.
  bool have_bytes = false;
  // `<`, not `!=`: RapidJSON's iterator equality is ambiguous under C++20 rules.
  for (auto m = v.MemberBegin(); m < v.MemberEnd(); ++m) {
    const std::string name(m->name.GetString(), m->name.GetStringLength());
    const rapidjson::Value& value = m->value;
    if (name == "channel" && value.IsString()) {
      out.channel.assign(value.GetString(), value.GetStringLength());
      have_channel = true;
    } else if (name == "standard_call") {
      if (have_bytes) return "a command has one of \"text\", \"hex\" and \"standard_call\"";
      have_bytes = true;
      if (std::string err = ParseStandardCall(value, out.bytes); !err.empty()) return err;
    } else if ((name == "text" || name == "hex") && value.IsString()) {
      if (have_bytes) return "a command has one of \"text\", \"hex\" and \"standard_call\"";
      have_bytes = true;
      const std::string s(value.GetString(), value.GetStringLength());
      if (name == "text") {
        out.bytes.assign(s.begin(), s.end());
      } else if (std::string err = ParseHex(s, out.bytes); !err.empty()) {
        return err;
      }
    } else if (name == "expects_response" && value.IsBool()) {
      out.expects_response = value.GetBool();
    } else if (name == "delay_ms" && value.IsUint()) {
      out.delay_ms = value.GetUint();
    } else if (name == "id" && value.IsUint64() && value.GetUint64() > 0) {
      out.id = value.GetUint64();
    } else {
      // A known name with a wrong type or range ends here too, such as a negative "delay_ms" or an
      // "id" of 0.
      return "bad or unknown command member \"" + name + "\"";
    }
  }
  if (!have_channel) return "a command needs a \"channel\"";
  return "";
}

std::string ParseError(const rapidjson::Document& d) {
  return std::string(rapidjson::GetParseError_En(d.GetParseError())) + " at offset " +
         std::to_string(d.GetErrorOffset());
}

// Creates the Dart settings on first use, so they stay unset in a scenario that names none of
// them. Later calls return the same object, so its members may come in any order.
DartSideSettings& Dart(Scenario& s) {
  if (!s.dart) s.dart.emplace();
  return *s.dart;
}

// With assets in /a, "out.txt" becomes /a/out.txt; an absolute path is kept.
std::filesystem::path BesideAssets(const std::filesystem::path& assets, const char* p) {
  std::filesystem::path path = PathFromUtf8(p);
  return path.is_absolute() ? path : assets / path;
}

}  // namespace

// Goes through char8_t because a path made from plain char is read in the system's code page on
// Windows.
std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// The string must hold exactly one JSON value; anything but white space after it is a parse error.
std::string ParseCommand(const std::string& json, DartCommand& out) {
  rapidjson::Document d;
  d.Parse(json.data(), json.size());
  if (d.HasParseError()) return ParseError(d);
  return ParseCommand(d, out);
}

std::string LoadScenario(const std::filesystem::path& assets_path, Scenario& out) {
  const std::filesystem::path file = assets_path / "scenario.json";
  std::ifstream in(file, std::ios::binary);
  // The scenario is optional: a file that cannot be opened counts as success and leaves |out|
  // untouched.
  if (!in) return "";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string where = Utf8Of(file) + ": ";

  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  if (d.HasParseError()) return where + ParseError(d);
  if (!d.IsObject()) return where + "not a JSON object";

  // Reset only once the text has parsed as an object, so a syntax error leaves the caller's values
  // alone.
  out = Scenario{};
  for (auto m = d.MemberBegin(); m < d.MemberEnd(); ++m) {
    const std::string name(m->name.GetString(), m->name.GetStringLength());
    const rapidjson::Value& v = m->value;
    if (name == "record" && v.IsString()) {
      out.record = BesideAssets(assets_path, v.GetString());
    } else if (name == "control" && v.IsString()) {
      out.control = BesideAssets(assets_path, v.GetString());
    } else if (name == "run_result" && v.IsInt() && v.GetInt() >= 0 && v.GetInt() <= 3) {
      out.run_result = v.GetInt();
    } else if (name == "null_handle" && v.IsBool()) {
      out.null_handle = v.GetBool();
    } else if (name == "demo_view" && v.IsBool()) {
      out.demo_view = v.GetBool();
    } else if (name == "clear_color" && v.IsArray() && v.Size() == 3) {
      Color c{};
      for (rapidjson::SizeType i = 0; i < 3; ++i) {
        if (!v[i].IsNumber() || v[i].GetDouble() < 0 || v[i].GetDouble() > 1) {
          return where + "\"clear_color\" needs three numbers from 0 to 1";
        }
        c[i] = static_cast<float>(v[i].GetDouble());
      }
      out.clear_color = c;
    } else if (name == "keys" && v.IsString()) {
      const std::string mode = v.GetString();
      if (mode == "legacy") {
        Dart(out).keys = KeyReplies::kLegacy;
      } else if (mode == "today") {
        Dart(out).keys = KeyReplies::kToday;
      } else if (mode == "late") {
        Dart(out).keys = KeyReplies::kLate;
      } else if (mode == "never") {
        Dart(out).keys = KeyReplies::kNever;
      } else {
        return where + "\"keys\" is one of legacy, today, late, never";
      }
    } else if (name == "key_delay_ms" && v.IsUint()) {
      Dart(out).key_delay_ms = v.GetUint();
    } else if (name == "escape_handled" && v.IsBool()) {
      Dart(out).escape_handled = v.GetBool();
    } else if (name == "replies" && v.IsArray()) {
      // Each {"channel", "text" or "hex"}: the reply to the host's messages on it.
      for (const auto& reply : v.GetArray()) {
        DartCommand c;
        if (std::string err = ParseCommand(reply, c); !err.empty()) {
          return where + "\"replies\": " + err;
        }
        // Only the channel and bytes of the command are used here. A later entry for the same
        // channel replaces the earlier one.
        Dart(out).replies[c.channel] = std::move(c.bytes);
      }
    } else if (name == "send" && v.IsArray()) {
      for (const auto& command : v.GetArray()) {
        DartCommand c;
        if (std::string err = ParseCommand(command, c); !err.empty()) {
          return where + "\"send\": " + err;
        }
        out.send.push_back(std::move(c));
      }
    } else {
      return where + "bad or unknown member \"" + name + "\"";
    }
  }
  return "";
}

std::vector<DartCommand> ControlFile::Poll() {
  std::vector<DartCommand> commands;
  // Polled often: the file is opened only once it has grown.
  std::error_code ec;
  // The error-code overload reports a missing file without throwing. The file must only be
  // appended to, since |offset_| marks what has been consumed.
  if (const auto size = std::filesystem::file_size(path_, ec); ec || size <= offset_) {
    return commands;
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) return commands;  // the test may create it later
  in.seekg(static_cast<std::streamoff>(offset_));
  const std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Takes complete lines only. If a writer has got as far as one line and half of the next, the
  // half stays unread and comes whole in a later poll.
  const size_t end = fresh.rfind('\n');
  if (end == std::string::npos) return commands;
  // Moves on before parsing, so that a bad line is reported once and not again at the next poll.
  offset_ += end + 1;

  std::istringstream lines(fresh.substr(0, end + 1));
  for (std::string line; std::getline(lines, line);) {
    // Blank and bad lines count too, which keeps the number in the message true to the file.
    ++line_;
    // Binary mode keeps the carriage return of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    DartCommand c;
    if (std::string err = ParseCommand(line, c); !err.empty()) {
      std::fprintf(stderr, "flutter_engine (stand-in): %s:%d: %s\n", Utf8Of(path_).c_str(), line_,
                   err.c_str());
      // One bad line does not stop the commands after it.
      continue;
    }
    commands.push_back(std::move(c));
  }
  return commands;
}

}  // namespace standin::internal
