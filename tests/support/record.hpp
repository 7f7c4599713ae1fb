#pragma once

// Reading the stand-in engine's JSON-lines record and writing its control file, for
// end-to-end tests that run the real executable. POSIX only.

#ifndef _WIN32

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnex/error.hpp"
#include "tarnex/internal/rapidjson/rapidjson.hpp"
#include "tests/support/process.hpp"

namespace tarnex::testing {

using Json = rapidjson::Value;

// The record file as the engine appends to it. Each complete line is parsed once and
// kept; a line still being written is left for the next poll. Entries stay at the same
// address for the life of the reader. One thread at a time.
class RecordReader {
 public:
  explicit RecordReader(std::string path) : path_(std::move(path)) {}
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Reads what was appended since the last poll; returns every entry so far, in order.
  const std::deque<rapidjson::Document>& Poll();

  // Waits for an entry for which |match| holds, looking at old entries first.
  // Null on time-out.
  const Json* WaitFor(const std::function<bool(const Json&)>& match,
                      std::chrono::milliseconds timeout = kE2eTimeout);
  // Waits for the first entry whose "kind" is |kind|.
  const Json* WaitForKind(const std::string& kind, std::chrono::milliseconds timeout = kE2eTimeout);

  // The entries of one kind read so far (call Poll first for fresh ones).
  std::vector<const Json*> OfKind(const std::string& kind) const;

  // Lines that were not a JSON object, as read.
  const std::vector<std::string>& Malformed() const { return malformed_; }

  // The whole file as text, for failure messages.
  std::string Text() const { return ReadFile(path_); }

 private:
  std::string path_;
  uint64_t offset_ = 0;
  std::string partial_;
  std::deque<rapidjson::Document> entries_;
  std::vector<std::string> malformed_;
};

// The "kind" member of an entry, or "".
std::string KindOf(const Json& entry);
// A member, or null when absent. (Json's operator[] must not be used on a name that may
// be absent: it asserts, or hangs in an optimised build.)
const Json* Member(const Json& entry, const char* name);
// A string member, or nullopt when absent or not a string.
std::optional<std::string> StringMember(const Json& entry, const char* name);
// A numeric member as a double, or nullopt.
std::optional<double> NumberMember(const Json& entry, const char* name);
// A boolean member, or nullopt.
std::optional<bool> BoolMember(const Json& entry, const char* name);
// An entry as compact JSON text, for failure messages; "" for null.
std::string ToJson(const Json& value);
std::string ToJson(const Json* value);

// A message the Dart side sends, as a line of the control file or an element of the
// scenario's "send" list.
struct DartMessage {
  std::string channel{};
  std::optional<std::string> text{};  // UTF-8 payload
  std::optional<std::string> hex{};   // or raw bytes, as hex digits
  bool expects_response = true;
  std::optional<uint64_t> id{};
  uint32_t delay_ms = 0;  // due this long after the engine reads it
  // Or a method call in the standard method codec, as JSON text {"method": ..., "args": ...}
  // that the stand-in encodes.
  std::optional<std::string> standard_call{};
};
std::string ToJson(const DartMessage& message);

// Appends |message| as one line to the control file at |path|, which the engine polls
// at every flush.
flutter::Error SendFromDart(const std::string& control_path, const DartMessage& message);

// A method call in the framework's JSON method-call format: {"method":...,"args":...},
// |args_json| being JSON text ("null" for none).
std::string JsonMethodCall(const std::string& method, const std::string& args_json = "null");

}  // namespace tarnex::testing

#endif  // _WIN32
