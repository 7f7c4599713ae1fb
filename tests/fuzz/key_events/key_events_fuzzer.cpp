// Key events: arbitrary (key, scancode, action, mods) sequences, with characters, window
// iconify changes and text input clients set, edited and cleared in between, through the
// window callbacks into the key event and text input plugins (support/plugin_host.hpp).
// Nothing may crash, and everything sent is wire-clean JSON; besides:
//  - each press and release goes out once on flutter/keyevent, exactly as given, in order,
//    and repeats and unknown actions not at all;
//  - each Escape press pops the route once;
//  - every editing state sent has its offsets inside its text (in UTF-16 units).

#include <GLFW/glfw3.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/internal/rapidjson/rapidjson.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tests/fuzz/support/check.hpp"
#include "tests/fuzz/support/plugin_host.hpp"

namespace tarnex::fuzz {
namespace {

using flutter::Bytes;
using flutter::List;
using flutter::RawJSON;
using flutter::Record;
using flutter::Value;

Bytes Call(const std::string& method, const Value& args) {
  auto [bytes, err] = flutter::plugin::JSONMethodCodec().EncodeMethodCall({method, args});
  Require(!err, "a call does not encode: " + err.Text());
  return bytes;
}

int Key(FuzzedDataProvider& in) {
  static const int kKeys[] = {
      GLFW_KEY_ESCAPE, GLFW_KEY_ENTER, GLFW_KEY_BACKSPACE, GLFW_KEY_DELETE,  GLFW_KEY_LEFT,
      GLFW_KEY_RIGHT,  GLFW_KEY_HOME,  GLFW_KEY_END,       GLFW_KEY_A,       GLFW_KEY_C,
      GLFW_KEY_V,      GLFW_KEY_X,     GLFW_KEY_SPACE,     GLFW_KEY_UNKNOWN, GLFW_KEY_LEFT_SHIFT};
  return in.ConsumeBool() ? in.PickValueInArray(kKeys) : in.ConsumeIntegral<int>();
}

int Mods(FuzzedDataProvider& in) {
  static const int kMods[] = {0,
                              GLFW_MOD_SHIFT,
                              GLFW_MOD_CONTROL,
                              GLFW_MOD_CONTROL | GLFW_MOD_SHIFT,
                              GLFW_MOD_ALT,
                              GLFW_MOD_SUPER,
                              GLFW_MOD_CAPS_LOCK | GLFW_MOD_CONTROL};
  return in.ConsumeBool() ? in.PickValueInArray(kMods) : in.ConsumeIntegral<int>();
}

int Action(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(GLFW_RELEASE, GLFW_REPEAT)
                          : in.ConsumeIntegral<int>();
}

int64_t UTF16Length(std::string_view utf8) {
  int64_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The member |name| of |object|, or null when |object| is null, no object or lacks it.
const rapidjson::Value* Member(const rapidjson::Value* object, const char* name) {
  if (object == nullptr || !object->IsObject()) return nullptr;
  const auto it = object->FindMember(name);
  return it == object->MemberEnd() ? nullptr : &it->value;
}

// Checks what the host sent against the events given.
void CheckSent(const std::vector<std::string>& key_events, int escapes) {
  std::vector<std::string> sent_keys;
  int pops = 0;
  for (const EngineMessage& m : FakeEngineMessages()) {
    const std::string text(m.data.begin(), m.data.end());
    if (m.channel == "flutter/keyevent") {
      sent_keys.push_back(text);
      continue;
    }
    if (m.channel == "flutter/navigation") {
      Require(text == R"({"method":"popRoute","args":null})", "a navigation call", text);
      ++pops;
      continue;
    }
    if (m.channel != "flutter/textinput") continue;
    // RapidJSON reads it here, without coverage tracing: the library's reader has its own
    // targets, and read here it was a third of each input's time.
    rapidjson::Document call;
    call.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    const rapidjson::Value* method = call.HasParseError() ? nullptr : Member(&call, "method");
    Require(method != nullptr && method->IsString(), "an undecodable text input call", text);
    if (std::string_view(method->GetString(), method->GetStringLength()) !=
        "TextInputClient.updateEditingState") {
      continue;
    }
    const rapidjson::Value* args = Member(&call, "args");
    const rapidjson::Value* state =
        args != nullptr && args->IsArray() && args->Size() == 2 ? &(*args)[1] : nullptr;
    const rapidjson::Value* state_text = Member(state, "text");
    const rapidjson::Value* base = Member(state, "selectionBase");
    const rapidjson::Value* extent = Member(state, "selectionExtent");
    Require(state_text != nullptr && state_text->IsString() && base != nullptr && base->IsInt64() &&
                extent != nullptr && extent->IsInt64(),
            "a malformed editing state", text);
    const int64_t units =
        UTF16Length(std::string_view(state_text->GetString(), state_text->GetStringLength()));
    Require(base->GetInt64() >= 0 && base->GetInt64() <= units && extent->GetInt64() >= 0 &&
                extent->GetInt64() <= units,
            "an editing state with offsets outside its text", text);
  }
  Require(sent_keys == key_events, "the key events sent differ from those given");
  Require(pops == escapes, "Escape presses and route pops differ");
}

}  // namespace
}  // namespace tarnex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnex::fuzz;
  FuzzedDataProvider in(data, size);
  HostSettings settings;
  settings.main_loop_running = in.ConsumeBool();
  settings.keyboard_layout = {GLFW_KEY_X, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_A};
  if (in.ConsumeBool()) {  // a layout whose shortcuts may coincide with any key
    settings.keyboard_layout = {Key(in), Key(in), Key(in), Key(in)};
  }
  std::vector<std::string> key_events;
  int escapes = 0;
  {
    PluginHost host(settings);
    for (int n = 0; n < 96 && in.remaining_bytes() > 0; ++n) {
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
          const Value id = in.ConsumeBool() ? Value(in.ConsumeIntegralInRange<int64_t>(-1, 3))
                                            : Value(in.ConsumeFloatingPoint<double>());
          host.Deliver("flutter/textinput", Call("TextInput.setClient", List{id, RawJSON{"{}"}}),
                       true);
          break;
        }
        case 1: {
          const std::string text = in.ConsumeRandomLengthString(32);
          const int64_t base = in.ConsumeIntegralInRange<int64_t>(-2, 40);
          const int64_t extent = in.ConsumeIntegralInRange<int64_t>(-2, 40);
          host.Deliver(
              "flutter/textinput",
              Call("TextInput.setEditingState",
                   Record{{{"text", text}, {"selectionBase", base}, {"selectionExtent", extent}}}),
              true);
          break;
        }
        case 2:
          host.Deliver("flutter/textinput", Call("TextInput.clearClient", Value()), true);
          break;
        case 3:
        case 4:
        case 5: {
          const int key = Key(in);
          const int scancode = in.ConsumeBool() ? in.ConsumeIntegral<int>() : 0;
          const int action = Action(in);
          const int mods = Mods(in);
          host.Key(key, scancode, action, mods);
          if (action == GLFW_PRESS || action == GLFW_RELEASE) {
            key_events.push_back(R"({"toolkit":"glfw","keyCode":)" + std::to_string(key) +
                                 R"(,"type":")" + (action == GLFW_PRESS ? "keydown" : "keyup") +
                                 R"(","scanCode":)" + std::to_string(scancode) +
                                 R"(,"modifiers":)" + std::to_string(mods) +
                                 R"(,"keymap":"linux","unicodeScalarValues":)" +
                                 std::to_string(flutter::UnshiftedCharacter(key)) + "}");
          }
          if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) ++escapes;
          break;
        }
        case 6:
          host.Char(in.ConsumeBool() ? in.ConsumeIntegral<unsigned int>()
                                     : in.ConsumeIntegralInRange<unsigned int>(0x20, 0x1F64F));
          break;
        case 7:
          host.Iconify(in.ConsumeBool());
          break;
      }
      if (in.ConsumeBool()) host.Pump();
    }
    host.Settle();
    CheckSent(key_events, escapes);
  }
  return 0;
}
