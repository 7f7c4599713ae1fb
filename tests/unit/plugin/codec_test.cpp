// The string codec and the JSON method codec: the wire format shared with the Dart side.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/plugin/string_codec.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter::plugin {
namespace {

using tarnex::testing::ToBytes;
using tarnex::testing::ToString;

// An empty Value and an empty string both encode to zero bytes, so the output alone cannot tell
// them apart. Any other type in the table is refused, even a RawJSON whose text is a JSON string,
// and a refused message yields no bytes.
TEST(StringCodec, Encode) {
  const StringCodec codec;
  struct {
    Value message;
    std::string bytes;
    std::string error;
  } cases[] = {
      {Value(), "", ""},
      {"resumed", "resumed", ""},
      {"", "", ""},
      {"\xc3\xa9", "\xc3\xa9", ""},
      {"a\xff", "", "error encoding message to bytes, string message is not valid UTF-8 encoded"},
      {42, "", "invalid type provided to message codec: expected message to be of type string"},
      {RawJSON{"\"x\""}, "",
       "invalid type provided to message codec: expected message to be of type string"},
  };
  for (const auto& c : cases) {
    auto [bytes, err] = codec.EncodeMessage(c.message);
    EXPECT_EQ(ToString(bytes), c.bytes);
    EXPECT_EQ(err.Text(), c.error);
  }
  // The refusal can also be examined by type: hint holds only what was expected, without the
  // general prefix that Text() puts before it.
  const Error err = codec.EncodeMessage(1.5).err;
  const MessageTypeError* type_error = err.As<MessageTypeError>();
  ASSERT_NE(type_error, nullptr);
  EXPECT_EQ(type_error->hint, "expected message to be of type string");
}

// DecodeMessage takes a pointer so that it can tell two cases apart: null means there was no
// message and gives an empty Value, while a pointer to zero bytes gives the empty string.
TEST(StringCodec, DecodeTellsAbsentFromEmpty) {
  const StringCodec codec;
  auto [absent, err] = codec.DecodeMessage(nullptr);
  EXPECT_FALSE(err);
  EXPECT_TRUE(absent.IsEmpty());

  const Bytes zero;
  auto [empty, err2] = codec.DecodeMessage(&zero);
  EXPECT_FALSE(err2);
  EXPECT_EQ(empty, Value(""));

  const Bytes text = ToBytes("AppLifecycleState.paused");
  EXPECT_EQ(codec.DecodeMessage(&text).value, Value("AppLifecycleState.paused"));

  const Bytes invalid = ToBytes("\xc3");
  auto [none, err3] = codec.DecodeMessage(&invalid);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(err3.Text(), "error decoding bytes to message, bytes are not valid UTF-8 encoded");
}

TEST(JSONMethodCodec, EncodeMethodCall) {
  const JSONMethodCodec codec;
  struct {
    MethodCall call;
    std::string json;
  } cases[] = {
      {{"popRoute", Value()}, R"({"method":"popRoute","args":null})"},
      {{"TextInputClient.performAction", List{3, "TextInputAction.done"}},
       R"({"method":"TextInputClient.performAction","args":[3,"TextInputAction.done"]})"},
      {{"a<b", Record{{{"text", "x&y"}, {"selectionBase", 1}}}},
       R"({"method":"a\u003cb","args":{"text":"x\u0026y","selectionBase":1}})"},
      {{"", RawJSON{" [1, 2] "}}, R"({"method":"","args":[1,2]})"},
  };
  for (const auto& c : cases) {
    auto [bytes, err] = codec.EncodeMethodCall(c.call);
    EXPECT_FALSE(err);
    EXPECT_EQ(ToString(bytes), c.json);
  }
  // Infinity has no JSON form. The call fails as a whole, so no half-written bytes come back with
  // the error.
  auto [bytes, err] = codec.EncodeMethodCall({"m", std::numeric_limits<double>::infinity()});
  EXPECT_EQ(err.Text(), "json: unsupported value: +Inf");
  EXPECT_TRUE(bytes.empty());
}

// Arguments are not decoded here: they stay a RawJSON with the exact text of the member, inner
// blanks and escapes included, for the handler to decode later. A missing args gives a RawJSON
// without text, while an explicit null gives the text "null". A method that is missing or null
// reads as the empty string, keys match without regard to case, and unknown keys are skipped.
TEST(JSONMethodCodec, DecodeMethodCall) {
  const JSONMethodCodec codec;
  struct {
    std::string data;
    std::string method;
    std::string args;
  } cases[] = {
      {R"({"method":"m","args":[1, {"a":2}]})", "m", R"([1, {"a":2}])"},
      {R"({"method":"m"})", "m", ""},
      {R"({"args":1})", "", "1"},
      {R"({"method":null,"args":null})", "", "null"},
      {"null", "", ""},
      {R"({"METHOD":"m","Args":true})", "m", "true"},
      {R"({"method":"\u0041\u003c"})", "A<", ""},
      {" { \"method\" : \"m\" , \"args\" : { \"k\" : [ 1 , 2 ] } , \"x\" : 0 } ", "m",
       R"({ "k" : [ 1 , 2 ] })"},
      {R"({"args":"a\"]}","method":"m"})", "m", R"("a\"]}")"},
      {R"({"method":"Clipboard.setData","args":{"text":"\u2028<"}})", "Clipboard.setData",
       R"({"text":"\u2028<"})"},
  };
  for (const auto& c : cases) {
    auto [call, err] = codec.DecodeMethodCall(ToBytes(c.data));
    ASSERT_FALSE(err) << c.data << ": " << err.Text();
    EXPECT_EQ(call.Method, c.method) << c.data;
    EXPECT_EQ(call.Arguments, Value(RawJSON{c.args})) << c.data;
  }
}

// Syntax errors carry the offset of the offending byte, and errors of kind name the field instead.
// In {"method":"m",} the comma is at 13 and the brace that stands where a name is needed is at 14.
// In the last case the first object ends at 13, a blank follows, and the second object starts at
// 15.
TEST(JSONMethodCodec, DecodeMethodCallRefusals) {
  const JSONMethodCodec codec;
  struct {
    std::string data;
    std::string error;
  } cases[] = {
      {"[1]", "failed to decode json method call: cannot decode JSON array into an object"},
      {"xyz", "failed to decode json method call: Invalid value at offset 0"},
      {"", "failed to decode json method call: The document is empty at offset 0"},
      {R"({"method":1})",
       "failed to decode json method call: field 'method': cannot decode JSON number into a "
       "string"},
      {R"({"method":"m",})",
       "failed to decode json method call: Missing a name for object member at offset 14"},
      {R"({"method":"m"} {})",
       "failed to decode json method call: The document root must not be followed by other values "
       "at offset 15"},
  };
  for (const auto& c : cases) {
    auto [call, err] = codec.DecodeMethodCall(ToBytes(c.data));
    EXPECT_EQ(err.Text(), c.error) << c.data;
    EXPECT_EQ(call.Method, "");
  }
}

// The number of elements tells the envelopes apart: a success is an array of one, an error an
// array of code, message and details. Success without a value must therefore still be written as
// [null], not as [].
TEST(JSONMethodCodec, EncodeEnvelopes) {
  const JSONMethodCodec codec;
  EXPECT_EQ(ToString(codec.EncodeSuccessEnvelope(Value()).value), "[null]");
  EXPECT_EQ(ToString(codec.EncodeSuccessEnvelope("a<b").value), R"(["a\u003cb"])");
  EXPECT_EQ(ToString(codec.EncodeSuccessEnvelope(Record{{{"text", "abc"}}}).value),
            R"([{"text":"abc"}])");
  EXPECT_EQ(ToString(codec.EncodeSuccessEnvelope(RawJSON{" { \"a\" : [1, 2] } "}).value),
            R"([{"a":[1,2]}])");
  EXPECT_EQ(ToString(codec.EncodeErrorEnvelope("error", "boom", Value()).value),
            R"(["error","boom",null])");
  EXPECT_EQ(ToString(codec.EncodeErrorEnvelope("c>", "m\n", List{1}).value),
            R"(["c\u003e","m\n",[1]])");

  auto [bytes, err] = codec.EncodeSuccessEnvelope(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(err.Text(), "json: unsupported value: NaN");
  EXPECT_TRUE(bytes.empty());
}

// The result is the element's own text. Blanks between the outer brackets and the element are
// dropped, while those inside the object stay.
TEST(JSONMethodCodec, DecodeSuccessEnvelope) {
  const JSONMethodCodec codec;
  auto [result, err] = codec.DecodeEnvelope(ToBytes("[42]"));
  EXPECT_FALSE(err);
  EXPECT_EQ(result, Value(RawJSON{"42"}));
  EXPECT_EQ(codec.DecodeEnvelope(ToBytes(R"([ {"text" : "x"} ])")).value,
            Value(RawJSON{R"({"text" : "x"})"}));
}

TEST(JSONMethodCodec, DecodeErrorEnvelope) {
  const JSONMethodCodec codec;
  struct {
    std::string envelope;
    std::string code;
    std::string message;
    std::string details;
  } cases[] = {
      {R"(["c","m",{"k":1}])", "c", "m", R"({"k":1})"},
      {"[null,null,null]", "", "", "null"},
      {R"(["\u003c","",[ 1 ]])", "<", "", "[ 1 ]"},
  };
  for (const auto& c : cases) {
    auto [result, err] = codec.DecodeEnvelope(ToBytes(c.envelope));
    EXPECT_TRUE(result.IsEmpty());
    const FlutterError* fe = err.As<FlutterError>();
    ASSERT_NE(fe, nullptr) << c.envelope;
    EXPECT_EQ(fe->Code, c.code);
    EXPECT_EQ(fe->Message, c.message);
    EXPECT_EQ(fe->Details, Value(RawJSON{c.details}));
  }
}

// Only arrays of one or three elements are envelopes, and a bare null is refused just as an empty
// array is. With three elements, code and message must each be a string or null. For "[1" the
// offset 2 is the end of the text, where a comma or bracket was still needed.
TEST(JSONMethodCodec, DecodeEnvelopeRefusals) {
  const JSONMethodCodec codec;
  struct {
    std::string envelope;
    std::string error;
  } cases[] = {
      {"[]", "invalid JSON envelope"},
      {"[1,2]", "invalid JSON envelope"},
      {"[1,2,3,4]", "invalid JSON envelope"},
      {"null", "invalid JSON envelope"},
      {R"([1,"m",null])",
       "failed to decode field 'code' from json error envelope: cannot decode JSON number into a "
       "string"},
      {R"(["c",{},null])",
       "failed to decode field 'message' from json error envelope: cannot decode JSON object into "
       "a string"},
      {"", "failed to decode envelope: The document is empty at offset 0"},
      {R"({"a":1})", "failed to decode envelope: cannot decode JSON object into an array"},
      {"[1",
       "failed to decode envelope: Missing a comma or ']' after an array element at offset 2"},
  };
  for (const auto& c : cases) {
    auto [result, err] = codec.DecodeEnvelope(ToBytes(c.envelope));
    EXPECT_EQ(err.Text(), c.error) << c.envelope;
    // A malformed envelope must not look like an error sent by the other side, so callers can tell
    // the two apart by type.
    EXPECT_EQ(err.As<FlutterError>(), nullptr);
    EXPECT_TRUE(result.IsEmpty());
  }
}

// RawJSON details print as a list of byte values: "null" is 110 117 108 108. A RawJSON without
// text prints as [], whereas an empty Value prints as <nil>. An empty message leaves two blanks
// before the bracket.
TEST(FlutterError, TextPrintsDetailsInTheirDefaultForm) {
  struct {
    FlutterError error;
    std::string text;
  } cases[] = {
      {{"c", "m", RawJSON{"null"}}, "Error c in Flutter: m ([110 117 108 108])"},
      {{"c", "m", RawJSON{}}, "Error c in Flutter: m ([])"},
      {{"error", "x", Value()}, "Error error in Flutter: x (<nil>)"},
      {{"e", "", List{1, "a", true}}, "Error e in Flutter:  ([1 a true])"},
      {{"e", "m", Map{{"k", 2.5}}}, "Error e in Flutter: m (map[k:2.5])"},
      {{"e", "m", List{Bytes{1, 2}, Float64List{0.5}}}, "Error e in Flutter: m ([[1 2] [0.5]])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.Error(), c.text);
    // Wrapping a FlutterError in the general Error type must not alter its text.
    EXPECT_EQ(Error::Of(c.error).Text(), c.text);
  }
  // Found again through a wrapping layer, as InvokeMethod's callers meet it.
  Error wrapped = Error::Wrap("failed", Error::Of(FlutterError{"c", "m", {}}));
  ASSERT_NE(wrapped.As<FlutterError>(), nullptr);
  EXPECT_EQ(wrapped.As<FlutterError>()->Code, "c");
}

}  // namespace
}  // namespace flutter::plugin
