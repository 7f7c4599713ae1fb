// The standard message and method codecs: the binary wire format shared with the Dart side,
// byte for byte, and its refusals of malformed input.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/standard_format.hpp"
#include "tarnex/plugin/standard_message_codec.hpp"
#include "tarnex/plugin/standard_method_codec.hpp"

namespace flutter::plugin {
namespace {

// The bytes of |hex| (pairs of digits; spaces ignored), then |raw| as it stands.
Bytes Hex(std::string_view hex, std::string_view raw = {}) {
  // Example: Hex("07 01", "a") gives the bytes 07 01 61.
  Bytes out;
  for (size_t i = 0; i < hex.size(); ++i) {
    // Spaces may stand between pairs but not within one, since the two digits are taken together.
    if (hex[i] == ' ') continue;
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    // Skips the pair's second digit; the loop's own increment then moves on to the next pair.
    ++i;
  }
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

// |a| is a copy to append to, so the operands stay unchanged and pieces can be chained: Hex(...,
// "device") + Hex(..., "kind").
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// |n| lists, each holding the next, around a null.
Value Nested(int n) {
  // Built from the inside out: Nested(0) is null and Nested(2) is [[null]].
  Value v;
  for (int i = 0; i < n; ++i) v = List{v};
  return v;
}

// |n| list headers (a list of one) followed by a null.
Bytes NestedBytes(int n) {
  Bytes b;
  // Two bytes per level, so the list header at depth k (counting from 0) starts at byte 2k. The
  // depth errors below take their offset from this.
  for (int i = 0; i < n; ++i) b.insert(b.end(), {0x0c, 0x01});
  b.push_back(0x00);
  return b;
}

// The limits are held as int64_t so that Int32Max + 1 and Int32Min - 1 in the table do not
// overflow.
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();

// The sizes sit on either side of the two form changes: 253 is the last to fit in one byte, 254
// needs fe and two bytes, 65535 is the last of those, and 65536 needs ff and four bytes. These
// strings must stay above |exact_cases|, which is initialised from them in order of definition.
const std::string Long253(253, 'a');
const std::string Long254(254, 'b');
const std::string Long65535(65535, 'c');
const std::string Long65536(65536, 'd');

// Input that decoding refuses, and the error after the codec's own words.
struct Malformed {
  // Offsets in the messages count from 0 at the first of these bytes.
  Bytes bytes;
  std::string error;
};

// One message checked in both directions. |name| becomes part of the gtest name, so it must be
// unique and made of letters, digits or underscores.
struct ExactCase {
  const char* name;
  Value value;
  // Numbers have their low byte first: Int32Max is ff ff ff 7f. Eight-byte numbers start at a
  // multiple of 8 from the start of the message. For 1.5 alone the type byte is at 0, so seven
  // zeros follow; inside a one-element list it is at 2, so five zeros fill bytes 3 to 7. Elements
  // of typed lists are aligned in the same way, to 4 or 8, and an empty Int32List still gets its
  // padding.
  Bytes bytes;
  // What the bytes read back as, where that is not |value| itself.
  std::optional<Value> reads_as = std::nullopt;
};

// Every type, each size form and the alignments, as one message each.
const ExactCase exact_cases[] = {
    {"true", true, Hex("01")},
    {"false", false, Hex("02")},
    {"int32Zero", 0, Hex("03 00000000")},
    {"int32Max", Int32Max, Hex("03 ffffff7f")},
    {"int32Min", Int32Min, Hex("03 00000080")},
    {"int64AboveInt32", Int32Max + 1, Hex("04 00000080 00000000")},
    {"int64BelowInt32", Int32Min - 1, Hex("04 ffffff7f ffffffff")},
    {"int64Min", Int64Min, Hex("04 00000000 00000080")},
    {"float64AlignedFromTheStart", 1.5, Hex("06 00000000000000 000000000000f83f")},
    {"float64NegativeZero", -0.0, Hex("06 00000000000000 0000000000000080")},
    {"emptyString", "", Hex("07 00")},
    {"string", "abc", Hex("07 03 616263")},
    {"stringUTF8", "\xc3\xa9", Hex("07 02 c3a9")},
    {"size253OneByte", Long253, Hex("07 fd", Long253)},
    {"size254TwoBytes", Long254, Hex("07 fe fe00", Long254)},
    {"size65535TwoBytes", Long65535, Hex("07 fe ffff", Long65535)},
    {"size65536FourBytes", Long65536, Hex("07 ff 00000100", Long65536)},
    {"uint8List", Bytes{1, 2, 255}, Hex("08 03 0102ff")},
    {"emptyUint8List", Bytes{}, Hex("08 00")},
    {"emptyUint8ListInsideAList", List{Bytes{}, "a"}, Hex("0c 02 08 00 07 01 61")},
    {"int32ListAlignedTo4", Int32List{1, -1}, Hex("09 02 0000 01000000 ffffffff")},
    {"emptyInt32ListStillPads", Int32List{}, Hex("09 00 0000")},
    {"int64ListAlignedTo8", Int64List{1}, Hex("0a 01 000000000000 0100000000000000")},
    {"float32ListAlignedTo4", Float32List{1.0f, -2.0f}, Hex("0e 02 0000 0000803f 000000c0")},
    {"float64ListAlignedTo8", Float64List{1.0}, Hex("0b 01 000000000000 000000000000f03f")},
    {"emptyList", List{}, Hex("0c 00")},
    {"list", List{1, "a", Value(), true}, Hex("0c 04 03 01000000 07 01 61 00 01")},
    {"listSize300", List(300, Value()), Hex("0c fe 2c01", std::string(300, '\0'))},
    {"nestedFloat64PadsByItsOffset", List{1.5}, Hex("0c 01 06 0000000000 000000000000f83f")},
    {"nestedInt32ListNeedsNoPadding", List{Int32List{7}}, Hex("0c 01 09 01 07000000")},
    {"uint8ListSize65536", Bytes(65536, 9), Hex("08 ff 00000100", std::string(65536, '\x09'))},
    {"emptyMap", Map{}, Hex("0d 00")},
    {"mapSortedByKey", Map{{"b", 1}, {"a", true}}, Hex("0d 02 07 01 61 01 07 01 62 03 01000000")},
    {"recordInDeclarationOrder", Record{{{"b", 1}, {"a", true}}},
     Hex("0d 02 07 01 62 03 01000000 07 01 61 01"), Map{{"a", true}, {"b", 1}}},
    {"absentRawJSONIsNull", List{RawJSON{}}, Hex("0c 01 00"), List{Value()}},
    {"cursorArguments", Map{{"device", 0}, {"kind", "text"}},
     Hex("0d 02 07 06", "device") + Hex("03 00000000 07 04", "kind") + Hex("07 04", "text")},
};

class StandardMessageCodecExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(StandardMessageCodecExact, EncodesByteForByteAndReadsBack) {
  const StandardMessageCodec codec;
  const ExactCase& c = GetParam();
  auto [bytes, err] = codec.EncodeMessage(c.value);
  // Stops here on failure, as comparing the bytes would only repeat it.
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(bytes, c.bytes);

  // Decodes the table's bytes and not the ones just written, so an encoder fault cannot hide or
  // cause a decoder fault.
  auto [back, back_err] = codec.DecodeMessage(&c.bytes);
  ASSERT_FALSE(back_err) << back_err.Text();
  // Two entries read back as something else. A Record keeps its declared order on the wire but
  // returns as a Map, and an absent RawJSON returns as null.
  EXPECT_EQ(back, c.reads_as.value_or(c.value));
}

INSTANTIATE_TEST_SUITE_P(EveryType, StandardMessageCodecExact, ::testing::ValuesIn(exact_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMessageCodec, NullIsNoBytesAtTheTopAndByteZeroInside) {
  const StandardMessageCodec codec;
  auto [bytes, err] = codec.EncodeMessage(Value());
  EXPECT_FALSE(err);
  EXPECT_TRUE(bytes.empty());
  // A top-level null is written as no bytes, but the single byte 00 that stands for null inside a
  // list is accepted here as well.
  for (const Bytes& empty : {Bytes{}, Hex("00")}) {
    auto [value, decode_err] = codec.DecodeMessage(&empty);
    EXPECT_FALSE(decode_err);
    EXPECT_TRUE(value.IsEmpty());
  }
  // A null pointer stands for a message that is absent altogether, and also reads as null without
  // an error.
  auto [absent, absent_err] = codec.DecodeMessage(nullptr);
  EXPECT_FALSE(absent_err);
  EXPECT_TRUE(absent.IsEmpty());
}

TEST(StandardMessageCodec, ReadsWhatItWouldWriteOtherwise) {
  const StandardMessageCodec codec;
  struct {
    Bytes bytes;
    // Forms the decoder takes though the encoder picks others: 5 in eight bytes where four would
    // do, the one-letter string with a two-byte and a four-byte size, and a map with the key "a"
    // twice, where the later value 2 wins.
    Value value;
  } cases[] = {
      {Hex("04 05000000 00000000"), 5},
      {Hex("07 fe 0100 61"), "a"},
      {Hex("07 ff 01000000 61"), "a"},
      {Hex("0d 02 07 01 61 03 01000000 07 01 61 03 02000000"), Map{{"a", 2}}},
  };
  for (const auto& c : cases) {
    auto [value, err] = codec.DecodeMessage(&c.bytes);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(value, c.value);
  }
}

TEST(StandardMessageCodec, NestingIsBoundedBothWays) {
  const StandardMessageCodec codec;
  // The limit itself is still allowed: 256 nested lists go through in both directions.
  auto [bytes, err] = codec.EncodeMessage(Nested(StandardMaxDepth));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(bytes, NestedBytes(StandardMaxDepth));
  EXPECT_EQ(codec.DecodeMessage(&bytes).value, Nested(StandardMaxDepth));

  // The 257th header is the one refused. The 256 before it take two bytes each, so it would start
  // at byte 512, and both directions report that same offset.
  EXPECT_EQ(codec.EncodeMessage(Nested(StandardMaxDepth + 1)).err.Text(),
            "failed to encode standard message: nesting deeper than 256 lists and maps at byte "
            "512");
  // Kept in a variable because DecodeMessage takes the address of its input.
  const Bytes deeper = NestedBytes(StandardMaxDepth + 1);
  EXPECT_EQ(codec.DecodeMessage(&deeper).err.Text(),
            "failed to decode standard message: nesting deeper than 256 lists and maps at byte "
            "512");
}

TEST(StandardMessageCodec, EncodeRefusesWhatTheFormatCannotCarry) {
  const StandardMessageCodec codec;
  struct {
    // The strings fail for different reasons: ff never occurs in UTF-8, ed a0 80 would encode a
    // surrogate, and c3 is a lead byte with nothing after it. The second string sits in a list and
    // the third is a map key, so the check has to reach nested strings and keys too.
    Value value;
    std::string error;
  } cases[] = {
      {RawJSON{"[1]"},
       "failed to encode standard message: invalid type provided to message codec: RawJSON has "
       "no form in the standard format"},
      {"a\xff", "failed to encode standard message: a string is not valid UTF-8"},
      {List{"\xed\xa0\x80"}, "failed to encode standard message: a string is not valid UTF-8"},
      {Map{{"\xc3", 1}}, "failed to encode standard message: a map key is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto [bytes, err] = codec.EncodeMessage(c.value);
    EXPECT_EQ(err.Text(), c.error);
    // On failure nothing is handed out, not even the list or map header that precedes the bad
    // string.
    EXPECT_TRUE(bytes.empty());
  }
  // The specific error type can still be found under the prefix that the codec puts before the
  // text.
  EXPECT_NE(codec.EncodeMessage(RawJSON{"1"}).err.As<MessageTypeError>(), nullptr);
}

TEST(StandardMessageCodec, MalformedInputIsAnErrorThatSaysWhereAndWhat) {
  const StandardMessageCodec codec;
  // An offset names where the missing or bad item begins. In 07 05 61 62 the contents start at
  // byte 2, five are wanted and two remain. Bad padding is reported at its first byte even if a
  // later one is non-zero: with the 01 at byte 7 the error still says byte 3. Sizes are compared
  // with what remains before the contents are read, so a list claiming 256 values with one byte
  // left fails at once.
  const Malformed cases[] = {
      {Hex("05"), "bad type byte 5 at byte 0"},
      {Hex("0c 01 0f"), "bad type byte 15 at byte 2"},
      {Hex("03 0102"), "truncated at byte 1: an int32 needs 4 bytes, 2 bytes remain"},
      {Hex("04 01"), "truncated at byte 1: an int64 needs 8 bytes, 1 byte remains"},
      {Hex("06 0000"),
       "truncated at byte 1: the padding before a float64 needs 7 bytes, 2 bytes remain"},
      {Hex("06 00000000000000 0000"),
       "truncated at byte 8: a float64 needs 8 bytes, 2 bytes remain"},
      {Hex("06 00000100000000 000000000000f83f"), "non-zero padding before a float64 at byte 1"},
      {Hex("0c 01 06 0000000001 000000000000f83f"), "non-zero padding before a float64 at byte 3"},
      {Hex("07"), "truncated at byte 1: a size needs 1 byte, 0 bytes remain"},
      {Hex("07 fe 01"), "truncated at byte 2: a 2-byte size needs 2 bytes, 1 byte remains"},
      {Hex("07 ff 010000"), "truncated at byte 2: a 4-byte size needs 4 bytes, 3 bytes remain"},
      {Hex("07 05 6162"), "size past the end at byte 2: a string of 5 bytes, 2 bytes remain"},
      {Hex("08 ff ffffffff 00"),
       "size past the end at byte 6: a Uint8List of 4294967295 bytes, 1 byte remains"},
      {Hex("09 01"),
       "truncated at byte 2: the padding before an Int32List needs 2 bytes, 0 bytes remain"},
      {Hex("09 01 0100 01000000"), "non-zero padding before an Int32List at byte 2"},
      {Hex("09 02 0000 01000000"),
       "size past the end at byte 4: an Int32List of 2 elements, 4 bytes remain"},
      {Hex("0a 01 000000000001 0100000000000000"),
       "non-zero padding before an Int64List at byte 2"},
      {Hex("0b 01 000000000000 0000f03f"),
       "size past the end at byte 8: a Float64List of 1 element, 4 bytes remain"},
      {Hex("0e 02 0000 0000803f"),
       "size past the end at byte 4: a Float32List of 2 elements, 4 bytes remain"},
      {Hex("07 02 c328"), "invalid UTF-8 in a string at byte 2"},
      {Hex("0c 01 07 03 eda080"), "invalid UTF-8 in a string at byte 4"},
      {Hex("0d 01 07 02 c0af 00"), "invalid UTF-8 in a string at byte 4"},
      {Hex("0c 01"), "size past the end at byte 2: a list of 1 value, 0 bytes remain"},
      {Hex("0c fe 0001 00"), "size past the end at byte 4: a list of 256 values, 1 byte remains"},
      {Hex("0c 01 03 00"), "truncated at byte 3: an int32 needs 4 bytes, 1 byte remains"},
      {Hex("0d 03 0000"), "size past the end at byte 2: a map of 3 pairs, 2 bytes remain"},
      {Hex("0d 01 03 01000000 00"), "a map key is not a string at byte 2"},
      {Hex("0d 01 07 01 61"), "truncated at byte 5: a value needs 1 byte, 0 bytes remain"},
      {Hex("0d 02 07 01 61 00"), "truncated at byte 6: a map key needs 1 byte, 0 bytes remain"},
      {Hex("00 00"), "1 trailing byte at byte 1"},
      {Hex("07 01 61 0000"), "2 trailing bytes at byte 3"},
  };
  for (const auto& c : cases) {
    auto [value, err] = codec.DecodeMessage(&c.bytes);
    // The table leaves out the codec's prefix, which is the same for every entry.
    EXPECT_EQ(err.Text(), "failed to decode standard message: " + c.error);
    // What was read before the error is dropped, so a caller never sees half a value.
    EXPECT_TRUE(value.IsEmpty());
  }
}

TEST(StandardMethodCodec, EncodesCallsAndEnvelopesByteForByte) {
  const StandardMethodCodec codec;
  struct {
    const char* name;
    // The encoding runs while the table is being built; a failure is kept in the Result and
    // reported by the loop below.
    Result<Bytes> encoded;
    // A call is its name followed by its arguments; an envelope starts with 00 for success or 01
    // for an error. Alignment counts from the start of the whole message: 07 01 6d 06 takes four
    // bytes, so four zeros bring 1.5 to byte 8. After 00 0e 01 a single zero brings the float to
    // byte 4. Null arguments and results are written as 00 here, not left out as in a top-level
    // message.
    Bytes bytes;
  } cases[] = {
      {"call",
       codec.EncodeMethodCall({"activateSystemCursor", Map{{"device", 0}, {"kind", "text"}}}),
       Hex("07 14", "activateSystemCursor") + Hex("0d 02 07 06", "device") +
           Hex("03 00000000 07 04", "kind") + Hex("07 04", "text")},
      {"callWithoutArguments", codec.EncodeMethodCall({"m", Value()}), Hex("07 01 6d 00")},
      {"callAlignsFromItsStart", codec.EncodeMethodCall({"m", 1.5}),
       Hex("07 01 6d 06 00000000 000000000000f83f")},
      {"success", codec.EncodeSuccessEnvelope(true), Hex("00 01")},
      {"successNull", codec.EncodeSuccessEnvelope(Value()), Hex("00 00")},
      {"successAlignsFromItsStart", codec.EncodeSuccessEnvelope(Float32List{1.0f}),
       Hex("00 0e 01 00 0000803f")},
      {"error", codec.EncodeErrorEnvelope("c", "m", Value()), Hex("01 07 01 63 07 01 6d 00")},
      {"errorWithDetails", codec.EncodeErrorEnvelope("c", "", List{1}),
       Hex("01 07 01 63 07 00 0c 01 03 01000000")},
  };
  for (const auto& c : cases) {
    // The entries share one test, so the name in the message is what tells them apart.
    ASSERT_FALSE(c.encoded.err) << c.name << ": " << c.encoded.err.Text();
    EXPECT_EQ(c.encoded.value, c.bytes) << c.name;
  }
}

TEST(StandardMethodCodec, DecodesCallsAndReadsBackWhatItWrites) {
  const StandardMethodCodec codec;
  // The last call has an empty method name, which is valid, and mixes aligned values with a
  // string, so that their padding depends on what comes before.
  const MethodCall calls[] = {
      {"activateSystemCursor", Map{{"device", 0}, {"kind", "text"}}},
      {"m", Value()},
      {"", List{1.5, Int64List{-1}, "\xc3\xa9"}},
  };
  for (const MethodCall& call : calls) {
    auto [bytes, err] = codec.EncodeMethodCall(call);
    ASSERT_FALSE(err) << err.Text();
    // This shows only that the two directions agree; the byte layout itself is pinned by the test
    // above.
    auto [back, back_err] = codec.DecodeMethodCall(bytes);
    ASSERT_FALSE(back_err) << back_err.Text();
    EXPECT_EQ(back.Method, call.Method);
    EXPECT_EQ(back.Arguments, call.Arguments);
  }
}

TEST(StandardMethodCodec, DecodesEnvelopes) {
  const StandardMethodCodec codec;
  // The envelope byte counts towards alignment: 00 0c 01 06 fills bytes 0 to 3, and four zeros
  // lead up to the number at byte 8.
  auto [result, err] = codec.DecodeEnvelope(Hex("00 0c 01 06 00000000 000000000000f83f"));
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(result, Value(List{1.5}));

  struct {
    Bytes envelope;
    // In the second entry the message is null on the wire and reads as an empty string. The third
    // goes through the encoder, to show that details of a nested type survive.
    FlutterError error;
  } cases[] = {
      {Hex("01 07 01 63 07 01 6d 00"), {"c", "m", Value()}},
      {Hex("01 07 01 63 00 0c 01 03 01000000"), {"c", "", List{1}}},
      {codec.EncodeErrorEnvelope("e", "boom", Map{{"k", Bytes{1}}}).value,
       {"e", "boom", Map{{"k", Bytes{1}}}}},
  };
  for (const auto& c : cases) {
    auto [none, error] = codec.DecodeEnvelope(c.envelope);
    EXPECT_TRUE(none.IsEmpty());
    const FlutterError* fe = error.As<FlutterError>();
    // Has to be an ASSERT, since |fe| is dereferenced right after it.
    ASSERT_NE(fe, nullptr) << error.Text();
    EXPECT_EQ(fe->Code, c.error.Code);
    EXPECT_EQ(fe->Message, c.error.Message);
    EXPECT_EQ(fe->Details, c.error.Details);
  }
}

TEST(StandardMethodCodec, MalformedCallsAndEnvelopesAreErrors) {
  const StandardMethodCodec codec;
  // No bytes at all are an error here, although the message codec reads them as null: a call needs
  // at least a name. A name without arguments is refused as well, because even null takes its
  // byte.
  const Malformed calls[] = {
      {Hex(""), "truncated at byte 0: a value needs 1 byte, 0 bytes remain"},
      {Hex("03 01000000 00"), "the method name is not a string at byte 0"},
      {Hex("07 01 6d"), "truncated at byte 3: a value needs 1 byte, 0 bytes remain"},
      {Hex("07 01 6d 00 00"), "1 trailing byte at byte 4"},
      {Hex("07 01 6d 06 00000000 0000"),
       "truncated at byte 8: a float64 needs 8 bytes, 2 bytes remain"},
  };
  for (const auto& c : calls) {
    auto [call, err] = codec.DecodeMethodCall(c.bytes);
    EXPECT_EQ(err.Text(), "failed to decode standard method call: " + c.error);
    EXPECT_EQ(call.Method, "");
  }
  // The code must be a string, while the message may also be null. So 01 00 ... fails at the code,
  // but 01 07 01 63 00 gets past the message and fails at byte 5, where the details should start.
  const Malformed envelopes[] = {
      {Hex(""), "truncated at byte 0: the envelope byte needs 1 byte, 0 bytes remain"},
      {Hex("02 00"), "bad envelope byte 2 at byte 0"},
      {Hex("00"), "truncated at byte 1: a value needs 1 byte, 0 bytes remain"},
      {Hex("00 00 00"), "1 trailing byte at byte 2"},
      {Hex("01 00 00 00"), "the error code is not a string at byte 1"},
      {Hex("01 07 01 63 03 01000000 00"),
       "the error message is neither a string nor null at byte 4"},
      {Hex("01 07 01 63 00"), "truncated at byte 5: a value needs 1 byte, 0 bytes remain"},
      {Hex("01 07 01 63 00 00 00"), "1 trailing byte at byte 6"},
  };
  for (const auto& c : envelopes) {
    auto [result, err] = codec.DecodeEnvelope(c.bytes);
    EXPECT_EQ(err.Text(), "failed to decode standard envelope: " + c.error);
    // A broken envelope must not look like an error sent by the other side, so callers can tell
    // the two apart by asking for a FlutterError.
    EXPECT_EQ(err.As<FlutterError>(), nullptr);
    EXPECT_TRUE(result.IsEmpty());
  }
}

TEST(StandardMethodCodec, EncodeRefusesWhatTheFormatCannotCarry) {
  const StandardMethodCodec codec;
  EXPECT_EQ(codec.EncodeMethodCall({"a\xff", Value()}).err.Text(),
            "failed to encode standard method call: a string is not valid UTF-8");
  EXPECT_EQ(codec.EncodeSuccessEnvelope(RawJSON{"1"}).err.Text(),
            "failed to encode standard success envelope: invalid type provided to message codec: "
            "RawJSON has no form in the standard format");
  // The envelope byte and two one-letter strings of three bytes each come first, 1 + 3 + 3 = 7, so
  // the list header that is one too deep falls at byte 7 + 512 = 519.
  auto [bytes, err] = codec.EncodeErrorEnvelope("c", "m", Nested(StandardMaxDepth + 1));
  EXPECT_EQ(err.Text(),
            "failed to encode standard error envelope: nesting deeper than 256 lists and maps at "
            "byte 519");
  // Though the code and message could be written, none of the envelope is returned once its
  // details fail.
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace flutter::plugin
