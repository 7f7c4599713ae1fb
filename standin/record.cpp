#include "standin/internal.hpp"
#include "tarnex/internal/rapidjson/rapidjson.hpp"

namespace standin::internal {

namespace {

// NaN and infinities from a faulty host must still give a readable line.
using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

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

void hex(Writer& w, const char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    h += digits[b >> 4];
    h += digits[b & 15];
  }
  w.String(h.c_str(), static_cast<rapidjson::SizeType>(h.size()));
}

// Text that is not UTF-8 is written in hex under |key|_hex instead.
void text(Writer& w, const std::string& key, const char* p, size_t n) {
  if (ValidUTF8(p, n)) {
    w.Key(key.c_str());
    w.String(p, static_cast<rapidjson::SizeType>(n));
  } else {
    w.Key((key + "_hex").c_str());
    hex(w, p, n);
  }
}

void text(Writer& w, const std::string& key, const std::string& s) {
  text(w, key, s.data(), s.size());
}

void OptionalText(Writer& w, const std::string& key, const std::optional<std::string>& s) {
  if (s) {
    text(w, key, *s);
  } else {
    w.Key(key.c_str());
    w.Null();
  }
}

void bytes(Writer& w, const std::vector<uint8_t>& data) {
  text(w, "data", reinterpret_cast<const char*>(data.data()), data.size());
}

void uint(Writer& w, const char* key, uint64_t v) {
  w.Key(key);
  w.Uint64(v);
}

void boolean(Writer& w, const char* key, bool v) {
  w.Key(key);
  w.Bool(v);
}

void number(Writer& w, const char* key, double v) {
  w.Key(key);
  w.Double(v);
}

void integer(Writer& w, const char* key, int64_t v) {
  w.Key(key);
  w.Int64(v);
}

void kind(Writer& w, const char* k) {
  w.Key("kind");
  w.String(k);
}

struct CallWriter {
  Writer& w;

  void operator()(const RunCall& c) {
    kind(w, "run");
    uint(w, "version", c.version);
    integer(w, "result", c.result);
    uint(w, "project_args_size", c.project_args_size);
    integer(w, "renderer_type", c.renderer_type);
    uint(w, "open_gl_size", c.open_gl_size);
    boolean(w, "renderer_tail_zero", c.renderer_tail_zero);
    integer(w, "argc", c.argc);
    boolean(w, "argv_null", c.argv_null);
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
        hex(w, a->data(), a->size());
        w.EndObject();
      }
    }
    w.EndArray();
    OptionalText(w, "assets_path", c.assets_path);
    OptionalText(w, "icu_data_path", c.icu_data_path);
  }

  void operator()(const MetricsCall& c) {
    kind(w, "metrics");
    uint(w, "struct_size", c.struct_size);
    uint(w, "width", c.width);
    uint(w, "height", c.height);
    number(w, "pixel_ratio", c.pixel_ratio);
  }

  void operator()(const PointerCall& c) {
    kind(w, "pointer");
    uint(w, "count", c.count);
    w.Key("events");
    w.StartArray();
    for (const PointerRecord& e : c.events) {
      w.StartObject();
      uint(w, "struct_size", e.struct_size);
      integer(w, "phase", e.phase);
      uint(w, "timestamp", e.timestamp);
      number(w, "x", e.x);
      number(w, "y", e.y);
      integer(w, "device", e.device);
      integer(w, "signal_kind", e.signal_kind);
      number(w, "scroll_delta_x", e.scroll_delta_x);
      number(w, "scroll_delta_y", e.scroll_delta_y);
      w.EndObject();
    }
    w.EndArray();
  }

  void operator()(const MessageCall& c) {
    kind(w, "message");
    uint(w, "struct_size", c.struct_size);
    text(w, "channel", c.channel);
    bytes(w, c.data);
    uint(w, "size", c.size);
    boolean(w, "data_null", c.data_null);
    boolean(w, "response_handle_null", c.response_handle_null);
  }

  void operator()(const ResponseCall& c) {
    kind(w, "response");
    uint(w, "id", c.id);
    bytes(w, c.data);
    uint(w, "size", c.size);
    boolean(w, "data_null", c.data_null);
  }

  void operator()(const ShutdownCall& c) {
    kind(w, "shutdown");
    w.Key("unanswered");
    w.StartArray();
    for (uint64_t id : c.unanswered) w.Uint64(id);
    w.EndArray();
  }
};

template <class Fill>
std::string line(Fill fill) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  fill(w);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace

std::string RecordLine(const HostCall& call) {
  return line([&](Writer& w) {
    std::visit(CallWriter{w}, call.call);
    boolean(w, "platform_thread", call.platform_thread);
  });
}

std::string CallLine(const HostCall::Call& call) {
  return line([&](Writer& w) { std::visit(CallWriter{w}, call); });
}

std::string BreachLine(const std::string& what) {
  return line([&](Writer& w) {
    kind(w, "breach");
    text(w, "what", what);
  });
}

std::string DeliverLine(uint64_t id, const std::string& channel, const std::vector<uint8_t>& data,
                        bool expects_response) {
  return line([&](Writer& w) {
    kind(w, "deliver");
    uint(w, "id", id);
    text(w, "channel", channel);
    bytes(w, data);
    uint(w, "size", data.size());
    boolean(w, "expects_response", expects_response);
  });
}

std::string FrameLine(const Frame& frame) {
  return line([&](Writer& w) {
    kind(w, "frame");
    integer(w, "n", frame.n);
    uint(w, "width", frame.width);
    uint(w, "height", frame.height);
    uint(w, "fbo", frame.fbo);
    boolean(w, "drawn", frame.drawn);
  });
}

}  // namespace standin::internal

namespace standin {

std::string ToJson(const HostCall& call) {
  std::string line = internal::RecordLine(call);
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
