/*
 * Turns host calls, Dart deliveries, breaches and frames into JSON text, one object to a line. The
 * line functions pass a lambda to Line, which owns the buffer, opens and closes the outer object
 * and appends the line break; the lambda adds members through the small key-and-value helpers. A
 * host call goes through std::visit to the CallWriter overload for its kind. No state is kept
 * between calls, and the text is returned, not written to a file. The ToJson functions reuse these
 * lines and cut off the break.
 */
#include <chrono>

#include "standin/internal.hpp"
#include "tarnex/internal/rapidjson/rapidjson.hpp"

namespace standin::internal {

namespace {

// NaN and infinities from a faulty host must still give a readable line.
using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

// Validate consumes one code point per call and Tell counts the bytes taken, so the loop ends
// exactly at |n|. A sequence cut short by the end reads as a NUL where a continuation byte belongs
// and fails. Empty input is valid.
bool ValidUTF8(const char* p, size_t n) {
  rapidjson::MemoryStream in(p, n);
  struct Discard {
    void Put(char) {}
  } out;
  while (in.Tell() < n) {
    if (!rapidjson::UTF8<>::Validate(in, out)) return false;
  }
  return true;
}

// Gives two lowercase digits per byte, high half first: 0xC3 splits into 12 and 3 and becomes
// "c3".
void WriteHex(Writer& w, const char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (size_t i = 0; i < n; ++i) {
    // Plain char may be signed; without the cast a byte from 0x80 up would shift to a negative
    // index into |digits|.
    const auto b = static_cast<unsigned char>(p[i]);
    h += digits[b >> 4];
    h += digits[b & 15];
  }
  w.String(h.c_str(), static_cast<rapidjson::SizeType>(h.size()));
}

// Text that is not UTF-8 is written in hex under |key|_hex instead.
void WriteText(Writer& w, const std::string& key, const char* p, size_t n) {
  if (ValidUTF8(p, n)) {
    w.Key(key.c_str());
    // The explicit length keeps NUL bytes inside the text, which the writer escapes.
    w.String(p, static_cast<rapidjson::SizeType>(n));
  } else {
    w.Key((key + "_hex").c_str());
    WriteHex(w, p, n);
  }
}

void WriteText(Writer& w, const std::string& key, const std::string& s) {
  WriteText(w, key, s.data(), s.size());
}

// A missing value is written as null, which keeps it distinct from an empty string.
void OptionalText(Writer& w, const std::string& key, const std::optional<std::string>& s) {
  if (s) {
    WriteText(w, key, *s);
  } else {
    w.Key(key.c_str());
    w.Null();
  }
}

// Bytes share the text path: 68 69 gives "data":"hi", while a lone ff gives "data_hex":"ff".
// Readers have to look for both names.
void WriteBytes(Writer& w, const std::vector<uint8_t>& data) {
  WriteText(w, "data", reinterpret_cast<const char*>(data.data()), data.size());
}

void WriteUint(Writer& w, const char* key, uint64_t v) {
  w.Key(key);
  w.Uint64(v);
}

void WriteBool(Writer& w, const char* key, bool v) {
  w.Key(key);
  w.Bool(v);
}

// NaN and infinities come out as the bare words NaN and Infinity, which strict JSON parsers
// refuse; a reader must allow them.
void WriteNumber(Writer& w, const char* key, double v) {
  w.Key(key);
  w.Double(v);
}

void WriteInteger(Writer& w, const char* key, int64_t v) {
  w.Key(key);
  w.Int64(v);
}

// When the line is written, in microseconds of the monotonic clock: a delivery and its
// response give the host's round trip.
void WriteTime(Writer& w) { WriteUint(w, "t_us", NowNanos() / 1000); }

// Callers write this first, so a line starts with the tag that tells which members follow.
void Kind(Writer& w, const char* k) {
  w.Key("kind");
  w.String(k);
}

// Writes only members, into an object the caller has already opened, so callers can add their own
// after it. std::visit needs an overload for each alternative of HostCall::Call; a new kind
// without one does not compile.
struct CallWriter {
  Writer& w;

  void operator()(const RunCall& c) {
    Kind(w, "run");
    WriteUint(w, "version", c.version);
    WriteInteger(w, "result", c.result);
    WriteUint(w, "project_args_size", c.project_args_size);
    WriteInteger(w, "renderer_type", c.renderer_type);
    WriteUint(w, "open_gl_size", c.open_gl_size);
    WriteBool(w, "renderer_tail_zero", c.renderer_tail_zero);
    WriteInteger(w, "argc", c.argc);
    WriteBool(w, "argv_null", c.argv_null);
    // An entry that is not UTF-8 turns into {"hex": ...} so the list keeps its places.
    w.Key("argv");
    w.StartArray();
    for (const auto& a : c.argv) {
      if (!a) {
        w.Null();
      } else if (ValidUTF8(a->data(), a->size())) {
        w.String(a->data(), static_cast<rapidjson::SizeType>(a->size()));
      } else {
        w.StartObject();
        w.Key("hex");
        WriteHex(w, a->data(), a->size());
        w.EndObject();
      }
    }
    w.EndArray();
    OptionalText(w, "assets_path", c.assets_path);
    OptionalText(w, "icu_data_path", c.icu_data_path);
    WriteUint(w, "custom_task_runners_size", c.custom_task_runners_size);
    WriteUint(w, "platform_task_runner_size", c.platform_task_runner_size);
    if (c.aot) {
      w.Key("aot");
      w.StartObject();
      WriteText(w, "way", c.aot->way);
      WriteText(w, "elf_path", c.aot->elf_path);
      w.Key("snapshot_sizes");
      w.StartArray();
      for (uint64_t size : c.aot->snapshot_sizes) w.Uint64(size);
      w.EndArray();
      // With another struct_size these members would show the defaults of AotRun, such as
      // compositor_null true, as if the host had passed them.
      if (c.project_args_size == sizeof(FlutterProjectArgsWithAOTData)) {
        WriteBool(w, "shutdown_dart_vm_when_done", c.aot->shutdown_dart_vm_when_done);
        WriteBool(w, "compositor_null", c.aot->compositor_null);
        WriteInteger(w, "dart_old_gen_heap_size", c.aot->dart_old_gen_heap_size);
      }
      w.EndObject();
    }
  }

  void operator()(const MetricsCall& c) {
    Kind(w, "metrics");
    WriteUint(w, "struct_size", c.struct_size);
    WriteUint(w, "width", c.width);
    WriteUint(w, "height", c.height);
    WriteNumber(w, "pixel_ratio", c.pixel_ratio);
  }

  void operator()(const PointerCall& c) {
    Kind(w, "pointer");
    // The host's own count, which can exceed the length of the list: with a count of 3 and a wrong
    // struct_size in the second event, two events follow.
    WriteUint(w, "count", c.count);
    w.Key("events");
    w.StartArray();
    for (const PointerRecord& e : c.events) {
      w.StartObject();
      WriteUint(w, "struct_size", e.struct_size);
      WriteInteger(w, "phase", e.phase);
      WriteUint(w, "timestamp", e.timestamp);
      WriteNumber(w, "x", e.x);
      WriteNumber(w, "y", e.y);
      WriteInteger(w, "device", e.device);
      WriteInteger(w, "signal_kind", e.signal_kind);
      WriteNumber(w, "scroll_delta_x", e.scroll_delta_x);
      WriteNumber(w, "scroll_delta_y", e.scroll_delta_y);
      WriteInteger(w, "device_kind", e.device_kind);
      WriteInteger(w, "buttons", e.buttons);
      w.EndObject();
    }
    w.EndArray();
  }

  void operator()(const MessageCall& c) {
    Kind(w, "message");
    WriteUint(w, "struct_size", c.struct_size);
    WriteText(w, "channel", c.channel);
    WriteBytes(w, c.data);
    // The size stored in the call, not the length of |data|; together with data_null it tells a
    // null pointer from an empty message.
    WriteUint(w, "size", c.size);
    WriteBool(w, "data_null", c.data_null);
    WriteBool(w, "response_handle_null", c.response_handle_null);
    // Reply numbers start at 1, so 0 means no reply handle and the member is left out.
    if (c.reply != 0) WriteUint(w, "reply", c.reply);
  }

  void operator()(const ReplyCall& c) {
    Kind(w, "reply");
    WriteUint(w, "reply", c.reply);
    WriteText(w, "channel", c.channel);
    WriteBytes(w, c.data);
    // ReplyCall stores no size of its own, so this one is counted from the bytes.
    WriteUint(w, "size", c.data.size());
  }

  void operator()(const ResponseCall& c) {
    Kind(w, "response");
    WriteUint(w, "id", c.id);
    WriteBytes(w, c.data);
    WriteUint(w, "size", c.size);
    WriteBool(w, "data_null", c.data_null);
  }

  void operator()(const ShutdownCall& c) {
    Kind(w, "shutdown");
    w.Key("unanswered");
    w.StartArray();
    for (uint64_t id : c.unanswered) w.Uint64(id);
    w.EndArray();
  }
};

// |fill| must leave the writer balanced: a value after each key, and every nested object or array
// closed. The writer escapes line breaks inside strings, so the one added here is the only one and
// a record stays on one line.
template <class Fill>
std::string Line(Fill fill) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  fill(w);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace

// The call's members come first, then the thread and the time, all in the same object.
std::string RecordLine(const HostCall& call) {
  return Line([&](Writer& w) {
    std::visit(CallWriter{w}, call.call);
    WriteBool(w, "platform_thread", call.platform_thread);
    WriteTime(w);
  });
}

// A record line without the time, so that printing a call shows the same text each time.
std::string UntimedLine(const HostCall& call) {
  return Line([&](Writer& w) {
    std::visit(CallWriter{w}, call.call);
    WriteBool(w, "platform_thread", call.platform_thread);
  });
}

// A bare call knows neither its thread nor its time, so the line has only the members of its kind.
std::string CallLine(const HostCall::Call& call) {
  return Line([&](Writer& w) { std::visit(CallWriter{w}, call); });
}

std::string BreachLine(const std::string& what) {
  return Line([&](Writer& w) {
    Kind(w, "breach");
    WriteText(w, "what", what);
  });
}

// The caller chooses the kind. Unlike OptionalText, a missing |elf_path| leaves the member out
// instead of writing null, and so does an empty |error|.
std::string AotDataLine(const char* kind, uint64_t id, int32_t result,
                        const std::optional<std::string>& elf_path, const std::string& error) {
  return Line([&](Writer& w) {
    Kind(w, kind);
    WriteUint(w, "id", id);
    if (elf_path) WriteText(w, "elf_path", *elf_path);
    WriteInteger(w, "result", result);
    if (!error.empty()) WriteText(w, "error", error);
    WriteTime(w);
  });
}

// The steady clock does not jump when the system time is set, but its zero point is arbitrary:
// only differences between two readings mean anything.
uint64_t NowNanos() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

std::string DeliverLine(uint64_t id, const std::string& channel, const std::vector<uint8_t>& data,
                        bool expects_response, uint64_t due_ns) {
  return Line([&](Writer& w) {
    Kind(w, "deliver");
    WriteUint(w, "id", id);
    WriteText(w, "channel", channel);
    WriteBytes(w, data);
    WriteUint(w, "size", data.size());
    WriteBool(w, "expects_response", expects_response);
    // Zero leaves the member out. The division drops the remainder: 2500999 ns becomes 2500 us.
    if (due_ns != 0) WriteUint(w, "due_us", due_ns / 1000);
    WriteTime(w);
  });
}

// Carries no time, so the same frame gives the same text and ToJson can use it unchanged.
std::string FrameLine(const Frame& frame) {
  return Line([&](Writer& w) {
    Kind(w, "frame");
    WriteInteger(w, "n", frame.n);
    WriteUint(w, "width", frame.width);
    WriteUint(w, "height", frame.height);
    WriteUint(w, "fbo", frame.fbo);
    WriteBool(w, "drawn", frame.drawn);
    if (frame.view) {
      const DrawnView& v = *frame.view;
      w.Key("view");
      w.StartObject();
      WriteText(w, "text", v.text);
      WriteInteger(w, "selection_base", v.selection_base);
      WriteInteger(w, "selection_extent", v.selection_extent);
      w.Key("pointer");
      // Outside the surface the pointer is null, so its last position and buttons are not shown as
      // current.
      if (v.pointer_inside) {
        w.StartObject();
        WriteNumber(w, "x", v.pointer_x);
        WriteNumber(w, "y", v.pointer_y);
        WriteBool(w, "down", v.pointer_down);
        WriteInteger(w, "buttons", v.pointer_buttons);
        w.EndObject();
      } else {
        w.Null();
      }
      WriteText(w, "key", v.key);
      WriteText(w, "cursor", v.cursor);
      w.EndObject();
    }
  });
}

}  // namespace standin::internal

namespace standin {

std::string ToJson(const HostCall& call) {
  std::string line = internal::UntimedLine(call);
  // Removes the line break from Line; the string holds at least the braces and that break, so it
  // is never empty here.
  line.pop_back();
  return line;
}

std::string ToJson(const HostCall::Call& call) {
  std::string line = internal::CallLine(call);
  line.pop_back();
  return line;
}

std::string ToJson(const Frame& frame) {
  std::string line = internal::FrameLine(frame);
  line.pop_back();
  return line;
}

}  // namespace standin
