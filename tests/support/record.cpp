/*
 * Turns a growing file of JSON lines into parsed entries that tests can wait for and search, and
 * builds the JSON lines that go the other way, into a control file. Waiting polls the record file
 * repeatedly; lookups by kind run over what earlier polls have collected. The member helpers
 * return null or empty for a missing or wrongly typed member, so a match function can probe any
 * entry.
 */
#ifndef _WIN32

#include "tests/support/record.hpp"

#include <fstream>

#include "tests/support/wait.hpp"

namespace tarnex::testing {

const std::deque<rapidjson::Document>& RecordReader::Poll() {
  std::ifstream in(path_, std::ios::binary);
  // A file that cannot be opened, perhaps not yet created, is no error: the entries so far are
  // returned and the next poll tries again.
  if (!in) return entries_;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += chunk.size();
  // The read may end inside a line, so the tail waits here for its newline. After {"kind":"a"}
  // plus newline plus {"ki, one entry is parsed, start is 13, and {"ki stays for the next poll.
  partial_ += chunk;
  size_t start = 0;
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = partial_.substr(start, end - start);
    if (line.empty()) continue;
    rapidjson::Document doc;
    doc.Parse(line.c_str(), line.size());
    // A bad line is set aside and parsing goes on, so it cannot hide the entries after it.
    if (doc.HasParseError() || !doc.IsObject()) {
      malformed_.push_back(line);
    } else {
      entries_.push_back(std::move(doc));
    }
  }
  partial_.erase(0, start);
  return entries_;
}

const Json* RecordReader::WaitFor(const std::function<bool(const Json&)>& match,
                                  std::chrono::milliseconds timeout) {
  const Json* found = nullptr;
  // Kept across polls so each entry is tested once; starting at 0 means an entry recorded before
  // the call also matches.
  size_t checked = 0;
  WaitUntil(
      [&] {
        const auto& entries = Poll();
        for (; checked < entries.size(); ++checked) {
          if (match(entries[checked])) {
            // Appending to a deque leaves references to its elements valid, so this pointer
            // survives later polls.
            found = &entries[checked];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

const Json* RecordReader::WaitForKind(const std::string& kind, std::chrono::milliseconds timeout) {
  return WaitFor([&](const Json& e) { return KindOf(e) == kind; }, timeout);
}

// Does not poll, so it sees only entries already read.
std::vector<const Json*> RecordReader::OfKind(const std::string& kind) const {
  std::vector<const Json*> out;
  for (const auto& e : entries_) {
    if (KindOf(e) == kind) out.push_back(&e);
  }
  return out;
}

std::string KindOf(const Json& entry) { return StringMember(entry, "kind").value_or(""); }

const Json* Member(const Json& entry, const char* name) {
  if (!entry.IsObject()) return nullptr;
  auto it = entry.FindMember(name);
  return it == entry.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::string> StringMember(const Json& entry, const char* name) {
  const Json* v = Member(entry, name);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  return std::string(v->GetString(), v->GetStringLength());
}

std::optional<double> NumberMember(const Json& entry, const char* name) {
  const Json* v = Member(entry, name);
  // Integers count as numbers too: 3 comes back as 3.0.
  if (v == nullptr || !v->IsNumber()) return std::nullopt;
  return v->GetDouble();
}

std::optional<bool> BoolMember(const Json& entry, const char* name) {
  const Json* v = Member(entry, name);
  if (v == nullptr || !v->IsBool()) return std::nullopt;
  return v->GetBool();
}

std::string ToJson(const Json& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ToJson(const Json* value) { return value == nullptr ? "" : ToJson(*value); }

std::string ToJson(const DartMessage& message) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("channel");
  w.String(message.channel.c_str(), static_cast<rapidjson::SizeType>(message.channel.size()));
  if (message.text) {
    w.Key("text");
    w.String(message.text->c_str(), static_cast<rapidjson::SizeType>(message.text->size()));
  }
  if (message.hex) {
    w.Key("hex");
    w.String(message.hex->c_str(), static_cast<rapidjson::SizeType>(message.hex->size()));
  }
  if (message.standard_call) {
    w.Key("standard_call");
    // Copied into the output verbatim, so the text must already be valid JSON.
    w.RawValue(message.standard_call->c_str(), message.standard_call->size(),
               rapidjson::kObjectType);
  }
  w.Key("expects_response");
  w.Bool(message.expects_response);
  if (message.id) {
    w.Key("id");
    w.Uint64(*message.id);
  }
  if (message.delay_ms > 0) {
    w.Key("delay_ms");
    w.Uint(message.delay_ms);
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

flutter::Error SendFromDart(const std::string& control_path, const DartMessage& message) {
  // The newline completes the entry for a reader that works line by line.
  return AppendFile(control_path, ToJson(message) + "\n");
}

std::string JsonMethodCall(const std::string& method, const std::string& args_json) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // The writer adds the quotes and escapes the name, while args_json is inserted as it stands and
  // must be a complete JSON value, such as null or [].
  w.String(method.c_str(), static_cast<rapidjson::SizeType>(method.size()));
  return "{\"method\":" + std::string(buffer.GetString(), buffer.GetSize()) +
         ",\"args\":" + args_json + "}";
}

}  // namespace tarnex::testing

#endif  // _WIN32
