// The JSON reader and writer: what is accepted and refused, how values are written on
// the wire, and how handlers decode RawJSON into their records.

#include "tarnex/plugin/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace flutter::plugin {
namespace {

using namespace std::string_literals;

// Whether the reading path accepts |text|: a kind error means it was valid JSON.
bool ReaderAccepts(std::string_view text) {
  // An array target is used for every text. A valid scalar such as 42 then fails only because of
  // its kind, after it has been parsed, and the check below counts that as accepted.
  std::vector<RawJSON> elements;
  Error err = DecodeJSON(JSONSource(text), &elements);
  // rfind with position 0 can match only at the start, so this tests for a prefix and not for the
  // words anywhere in the message.
  return !err || err.Text().rfind("cannot decode JSON ", 0) == 0;
}

// Whether the writing path accepts |text| as a RawJSON.
bool WriterAccepts(std::string_view text) { return !EncodeJSON(RawJSON{std::string(text)}).err; }

// The text is a std::string and not a char pointer because some cases contain NUL bytes.
struct RFCCase {
  std::string text;
  bool valid;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of RFCCase.
// PrintToString shows control and non-ASCII bytes as escapes, which keeps failure output readable.
void PrintTo(const RFCCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class RFC8259 : public ::testing::TestWithParam<RFCCase> {};

// The reader parses text into a target and the writer checks a RawJSON before copying it out. Both
// must give the same verdict, or a value taken in raw could not be written out again.
TEST_P(RFC8259, ReaderAndWriterAgreeWithTheRFC) {
  const RFCCase& c = GetParam();
  EXPECT_EQ(ReaderAccepts(c.text), c.valid);
  EXPECT_EQ(WriterAccepts(c.text), c.valid);
}

// Text of length zero is the one input on which the two paths differ, so it cannot be a case in
// the tables below, which expect a single verdict from both.
TEST(RFC8259, EmptyTextIsNoJSONButAnAbsentRawJSONWritesAsNull) {
  EXPECT_FALSE(ReaderAccepts(""));
  EXPECT_EQ(EncodeJSON(RawJSON{}).value, "null");
}

// The cases with the s suffix need it: as a plain literal "[1]\0" would stop at the NUL and become
// the valid text [1]. The byte sequences are each wrong in their own way: c0 af is an overlong
// slash, ed a0 80 encodes a surrogate, f4 90 80 80 would be U+110000, one past the last code
// point, and e2 82 is cut short. A leading byte order mark is refused too.
INSTANTIATE_TEST_SUITE_P(
    Refused, RFC8259,
    ::testing::Values(
        RFCCase{" ", false}, RFCCase{"[1,]", false}, RFCCase{"{\"a\":1,}", false},
        RFCCase{"[1]//c", false}, RFCCase{"/*c*/[1]", false}, RFCCase{"NaN", false},
        RFCCase{"[NaN]", false}, RFCCase{"Infinity", false}, RFCCase{"-Infinity", false},
        RFCCase{"01", false}, RFCCase{"[-01]", false}, RFCCase{"[1.]", false},
        RFCCase{"[.5]", false}, RFCCase{"[+1]", false}, RFCCase{"[1e]", false},
        RFCCase{"0x10", false}, RFCCase{"\"a\tb\"", false}, RFCCase{"\"a\nb\"", false},
        RFCCase{"\"\x01\"", false}, RFCCase{"\"\xff\"", false}, RFCCase{"\"\xc0\xaf\"", false},
        RFCCase{"\"\xed\xa0\x80\"", false}, RFCCase{"\"\xf4\x90\x80\x80\"", false},
        RFCCase{"\"\xe2\x82\"", false}, RFCCase{"[1] x", false}, RFCCase{"[1][2]", false},
        RFCCase{"[1]\0"s, false}, RFCCase{"[1]\0]"s, false}, RFCCase{"\"a\0b\""s, false},
        RFCCase{"'a'", false}, RFCCase{"[\"\\x\"]", false}, RFCCase{"\"\\u12\"", false},
        RFCCase{"tru", false}, RFCCase{"TRUE", false}, RFCCase{"{a:1}", false},
        RFCCase{"[1 2]", false}, RFCCase{"{\"a\" 1}", false}, RFCCase{"\xef\xbb\xbf[1]", false},
        RFCCase{"\"abc", false}, RFCCase{"[", false}, RFCCase{"]", false}, RFCCase{"\xe9", false},
        RFCCase{"\"\\ud800\\u12\"", false}, RFCCase{"[1e400 x]", false},
        // Not numbers, though a number beyond double stands before them or in them.
        RFCCase{"[1e400.5]", false}, RFCCase{"[1e400-2]", false}, RFCCase{"[1e400,01e400]", false},
        RFCCase{"[1e400,1.e400]", false},
        // RapidJSON's limit: a zero's exponent may not pass 308 plus its digits after the
        // point.
        RFCCase{"0e309", false}, RFCCase{"[0.0e310]", false}));

// Being accepted does not mean that a value fits a C++ type. 99e307 is 9.9e308, beyond the largest
// double of about 1.8e308, yet it is valid text; 1e-400 is too small for a double and passes as
// well. The zeros sit right at the exponent limit: -0.0e309 has one digit after the point, so its
// limit is 308 + 1 = 309, and 0.0e310 among the refused cases is one past it. Repeated keys are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Accepted, RFC8259,
    ::testing::Values(
        RFCCase{"0", true}, RFCCase{"-0", true}, RFCCase{"1.5e+10", true}, RFCCase{"1E-2", true},
        RFCCase{"-0.0e0", true}, RFCCase{"123456789012345678901234567890", true},
        RFCCase{"1e-400", true}, RFCCase{"\"\\u00e9\\ud83d\\ude00\\/\\b\\f\"", true},
        RFCCase{"\"\\udc00\"", true}, RFCCase{" \t\n\r[ 1 ]\r\n", true}, RFCCase{"{}", true},
        RFCCase{"[]", true}, RFCCase{"\"\"", true}, RFCCase{"null", true}, RFCCase{"true", true},
        RFCCase{"false", true}, RFCCase{"\"\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xa8\"", true},
        RFCCase{"\"\x7f\"", true}, RFCCase{"{\"a\":1,\"a\":2}", true},
        RFCCase{"{\"a\":{\"b\":[1,{\"c\":null}]},\"\":[]}", true},
        // What the RFC leaves to an implementation and Dart's encoder writes:
        // a number beyond double, a lone leading surrogate.
        RFCCase{"1e400", true}, RFCCase{"[-1e400]", true}, RFCCase{"2e308", true},
        RFCCase{"{\"a\":99e307}", true}, RFCCase{"\"\\ud800\"", true},
        RFCCase{"{\"\\uDBFF\":\"\\ud800x\"}", true}, RFCCase{"1.7976931348623157e308", true},
        RFCCase{"0e308", true}, RFCCase{"-0.0e309", true}, RFCCase{"[[1e400]]", true},
        RFCCase{"[[1] , 1e400]", true}, RFCCase{"{\"a\":[ -1e400 ],\"b\":\"\\ud800\"}", true},
        RFCCase{"0." + std::string(400, '0') + "1", true}));

TEST(JSONReader, DeepNestingNeitherCrashesNorRecurses) {
  // Code that used a stack frame for each bracket would be likely to run out of stack at 200000
  // levels, so nesting has to be tracked without recursion in both directions.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_TRUE(ReaderAccepts(deep));
  EXPECT_TRUE(WriterAccepts(deep));
  // The brackets are never closed, so the failure shows only at the end of the text, with all
  // levels still open. It must come back as an ordinary error.
  EXPECT_FALSE(ReaderAccepts(std::string(200000, '[')));
}

TEST(JSONReader, ErrorsNameTheProblemAndTheOffset) {
  std::vector<RawJSON> v;
  EXPECT_EQ(DecodeJSON(JSONSource(""), &v).Text(), "The document is empty at offset 0");
  EXPECT_EQ(DecodeJSON(JSONSource("[1,]"), &v).Text(), "Invalid value at offset 3");
  EXPECT_EQ(DecodeJSON(JSONSource("[1] x"), &v).Text(),
            "The document root must not be followed by other values at offset 4");
  // The NUL counts as a byte of the text and is reported at offset 3; it does not end the input.
  EXPECT_EQ(DecodeJSON(JSONSource("[1]\0"s), &v).Text(),
            "The document root must not be followed by other values at offset 3");
  // A lone surrogate's escape before a broken one, and a number beyond double range
  // before a missing comma: the error is the one the text has without them.
  EXPECT_EQ(DecodeJSON(JSONSource(R"(["\ud800\u12x"])"), &v).Text(),
            "Incorrect hex digit after \\u escape in string at offset 2");
  // Offsets refer to the text as it was passed in: the bracket is at 0, 1e400 covers 1 to 5, the
  // blank is at 6, and the unexpected 2 is at 7.
  EXPECT_EQ(DecodeJSON(JSONSource("[1e400 2]"), &v).Text(),
            "Missing a comma or ']' after an array element at offset 7");
}

// The name becomes part of the gtest name through the lambda given to each instantiation. It must
// therefore consist of letters, digits or underscores and be unique within its instantiation;
// "empty" can appear in two of them because their prefixes differ.
struct WriteCase {
  const char* name;
  Value value;
  std::string json;
};

class JSONWriter : public ::testing::TestWithParam<WriteCase> {};

// The comparison is byte for byte, so spacing, member order, escapes and the form of numbers are
// all fixed by the tables below.
TEST_P(JSONWriter, WritesTheWireForm) {
  auto [text, err] = EncodeJSON(GetParam().value);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(text, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Scalars, JSONWriter,
    ::testing::Values(
        WriteCase{"empty", Value(), "null"}, WriteCase{"true", true, "true"},
        WriteCase{"false", false, "false"}, WriteCase{"zero", 0, "0"},
        WriteCase{"negative", -1, "-1"},
        WriteCase{"int64min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        WriteCase{"int64max", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        WriteCase{"wholeDouble", 1.0, "1"}, WriteCase{"fraction", 0.6, "0.6"},
        WriteCase{"shortestRoundTrip", 96.00000000000001, "96.00000000000001"},
        WriteCase{"sum", 0.1 + 0.2, "0.30000000000000004"},
        WriteCase{"negativeFraction", -2.5, "-2.5"}, WriteCase{"negativeZero", -0.0, "0"},
        WriteCase{"smallestPlain", 1e-6, "0.000001"}, WriteCase{"belowPlain", 1e-7, "1e-7"},
        WriteCase{"belowPlainDigits", 1.5e-7, "1.5e-7"},
        WriteCase{"largestPlain", 1e20, "100000000000000000000"},
        WriteCase{"largePlainDigits", 1.2345678901234568e20, "123456789012345680000"},
        WriteCase{"fromExponent", 1e21, "1e+21"},
        WriteCase{"negativeExponent", -1.5e300, "-1.5e+300"},
        WriteCase{"denormal", 5e-324, "5e-324"},
        WriteCase{"maxDouble", 1.7976931348623157e308, "1.7976931348623157e+308"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Strings, JSONWriter,
    ::testing::Values(WriteCase{"plain", "abc", "\"abc\""}, WriteCase{"empty", "", "\"\""},
                      WriteCase{"quoteAndBackslash", "a\"b\\c/", "\"a\\\"b\\\\c/\""},
                      WriteCase{"controls", "\n\r\t\b\f\x01\x1f\x7f",
                                "\"\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\x7f\""},
                      WriteCase{"nul", Value("a\0b"s), "\"a\\u0000b\""},
                      WriteCase{"htmlCharacters", "a<b>c&d", "\"a\\u003cb\\u003ec\\u0026d\""},
                      WriteCase{"separators", "\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
                      WriteCase{"otherNonASCII", "\xc3\xa9\xe2\x80\xa7\xf0\x9f\x98\x80",
                                "\"\xc3\xa9\xe2\x80\xa7\xf0\x9f\x98\x80\""},
                      WriteCase{"invalidByte",
                                "a\xff"
                                "b",
                                "\"a\xef\xbf\xbd"
                                "b\""},
                      WriteCase{"truncatedSequence", "\xe2\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
                      WriteCase{"encodedSurrogate", "\xed\xa0\x80",
                                "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}),
    [](const auto& info) { return info.param.name; });

// A Map is written sorted by the byte values of its keys, so "B" (0x42) comes before "a" (0x61),
// whereas a Record keeps the order it was given. Typed lists become plain arrays of numbers:
// Bytes{0, 255} is [0,255], not a string, and 1LL << 40 is written in full as 1099511627776.
INSTANTIATE_TEST_SUITE_P(
    Containers, JSONWriter,
    ::testing::Values(
        WriteCase{"list", List{1, "a", Value(), List{}}, "[1,\"a\",null,[]]"},
        WriteCase{"mapSortedByKey", Map{{"b", 1}, {"a", 2}, {"B", 3}}, "{\"B\":3,\"a\":2,\"b\":1}"},
        WriteCase{"recordInOrder", Record{{{"text", "x"}, {"selectionBase", 0}, {"a", true}}},
                  "{\"text\":\"x\",\"selectionBase\":0,\"a\":true}"},
        WriteCase{"keysEscaped", Map{{"<\"", 1}}, "{\"\\u003c\\\"\":1}"},
        WriteCase{"emptyMap", Map{}, "{}"}, WriteCase{"emptyRecord", Record{}, "{}"},
        WriteCase{"nested", List{Map{{"k", List{Record{{{"z", 1.5}}}}}}},
                  "[{\"k\":[{\"z\":1.5}]}]"},
        WriteCase{"typedLists",
                  List{Bytes{0, 255}, Int32List{-1}, Int64List{1LL << 40}, Float32List{0.5f},
                       Float64List{}},
                  "[[0,255],[-1],[1099511627776],[0.5],[]]"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    RawJSONCompacted, JSONWriter,
    ::testing::Values(
        WriteCase{"whitespaceDropped", RawJSON{" [ 1 , { \"a\" : [ true , null ] } ]\n"},
                  "[1,{\"a\":[true,null]}]"},
        WriteCase{"blanksInStringsKept", RawJSON{"\"a b\""}, "\"a b\""},
        WriteCase{"extraEscapesInStrings", RawJSON{"{\"<k>\":\"x & y\xe2\x80\xa8\"}"},
                  "{\"\\u003ck\\u003e\":\"x \\u0026 y\\u2028\"}"},
        WriteCase{"existingEscapesKept", RawJSON{"\"\\u003C\\n\\\"\\\\ \\/\""},
                  "\"\\u003C\\n\\\"\\\\ \\/\""},
        WriteCase{"escapedQuoteBeforeBracket", RawJSON{"[\"a\\\"]\" , 1]"}, "[\"a\\\"]\",1]"},
        WriteCase{"numbersKeptAsWritten", RawJSON{"[1.0, 1e2, -0]"}, "[1.0,1e2,-0]"},
        WriteCase{"absentIsNull", RawJSON{}, "null"},
        WriteCase{"insideList", List{RawJSON{" 42 "}, RawJSON{"{ }"}}, "[42,{}]"}),
    [](const auto& info) { return info.param.name; });

// The refusal reaches the caller from any depth, as the NaN in a map in a list shows. Offsets
// count from the start of the RawJSON text, so the stray byte after the opening quote is at 1.
TEST(JSONWriter, RefusesWhatJSONCannotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    Value value;
    std::string error;
  } cases[] = {
      {nan, "json: unsupported value: NaN"},
      {inf, "json: unsupported value: +Inf"},
      {-inf, "json: unsupported value: -Inf"},
      {List{1, Map{{"k", nan}}}, "json: unsupported value: NaN"},
      {RawJSON{"[1,]"}, "json: invalid RawJSON: Invalid value at offset 3"},
      {RawJSON{"1 2"},
       "json: invalid RawJSON: The document root must not be followed by other values at offset 2"},
      {RawJSON{"\"\xff\""}, "json: invalid RawJSON: Invalid encoding in string at offset 1"},
  };
  for (const auto& c : cases) {
    auto [text, err] = EncodeJSON(c.value);
    EXPECT_EQ(err.Text(), c.error);
    // Even when the bad value comes after others, as in List{1, ...}, none of the text before it
    // is returned.
    EXPECT_EQ(text, "");
  }
}

// Exact comparison is intended: the shortest digits must lead back to the very same double. The
// list mixes fractions without a finite binary form, very small and large values, and
// 9007199254740993, which is 2^53 + 1 and falls between two doubles.
TEST(JSONWriter, WrittenNumbersReadBackExactly) {
  for (double d :
       {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-300, 123456.789e10, 4.35, 9007199254740993.0, 1e-5, 5e-7}) {
    auto [text, err] = EncodeJSON(d);
    ASSERT_FALSE(err);
    double back = 0;
    ASSERT_FALSE(DecodeJSON(RawJSON{text}, &back)) << text;
    EXPECT_EQ(back, d) << text;
  }
}

// Records as the plugins decode them.
struct SwitcherDescription {
  std::string Label;
  // The field has 64 bits because a value with all 32 low bits set, 4294967295, does not fit a
  // signed 32-bit integer.
  int64_t PrimaryColor = 0;
};

// Each key is paired with a pointer to its field, and the type of that pointer decides which JSON
// kind is accepted. Only the fields listed here are filled.
Error DecodeSwitcher(std::string json, SwitcherDescription* d) {
  return DecodeJSON(RawJSON{std::move(json)},
                    {{"label", &d->Label}, {"primaryColor", &d->PrimaryColor}});
}

// The "label" nested inside "other" holds a number. It must neither overwrite the outer label nor
// cause an error of kind, since only the keys of the outermost object are matched.
TEST(DecodeJSONRecord, FillsFieldsByKeyAndIgnoresOthers) {
  SwitcherDescription d{"keep", 7};
  ASSERT_FALSE(
      DecodeSwitcher(R"({"label":"Notes","primaryColor":4294967295,"other":[1,{"label":2}]})", &d));
  EXPECT_EQ(d.Label, "Notes");
  EXPECT_EQ(d.PrimaryColor, 4294967295);
}

TEST(DecodeJSONRecord, AbsentKeysAndNullsLeaveFieldsUntouched) {
  for (const char* json : {"{}", "null", " null ", R"({"label":null,"primaryColor":null})"}) {
    // The fields start with values that differ from their defaults, so a decoder that reset them
    // to "" or 0 would be caught.
    SwitcherDescription d{"keep", 7};
    ASSERT_FALSE(DecodeSwitcher(json, &d)) << json;
    EXPECT_EQ(d.Label, "keep") << json;
    EXPECT_EQ(d.PrimaryColor, 7) << json;
  }
}

TEST(DecodeJSONRecord, KeysMatchExactlyElseWithoutCase) {
  SwitcherDescription d;
  ASSERT_FALSE(DecodeSwitcher(R"({"LABEL":"a","PrimaryColor":3})", &d));
  EXPECT_EQ(d.Label, "a");
  EXPECT_EQ(d.PrimaryColor, 3);
  // Both members would match the field without regard to case; the one spelled exactly must supply
  // the value.
  ASSERT_FALSE(DecodeSwitcher(R"({"Label":"folded","label":"exact"})", &d));
  EXPECT_EQ(d.Label, "exact");
  ASSERT_FALSE(DecodeSwitcher(R"({"lab\u0065l":"escaped key"})", &d));
  EXPECT_EQ(d.Label, "escaped key");
}

// An integer field goes by how the number is written, not only by its value: 1.0 and 1e3 are whole
// but still refused. The two long numbers are each one past an end of the 64-bit range. Errors
// about the document itself carry no field name; in {"label":} the colon is at 8 and the brace
// found in place of a value at 9.
TEST(DecodeJSONRecord, ErrorsNameTheFieldAndTheProblem) {
  struct {
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"label":1})", "field 'label': cannot decode JSON number into a string"},
      {R"({"label":["x"]})", "field 'label': cannot decode JSON array into a string"},
      {R"({"primaryColor":"red"})",
       "field 'primaryColor': cannot decode JSON string into a 64-bit integer"},
      {R"({"primaryColor":1.5})",
       "field 'primaryColor': cannot decode JSON number 1.5 into a 64-bit integer"},
      {R"({"primaryColor":1.0})",
       "field 'primaryColor': cannot decode JSON number 1.0 into a 64-bit integer"},
      {R"({"primaryColor":1e3})",
       "field 'primaryColor': cannot decode JSON number 1e3 into a 64-bit integer"},
      {R"({"primaryColor":9223372036854775808})",
       "field 'primaryColor': cannot decode JSON number 9223372036854775808 into a 64-bit integer"},
      {R"({"primaryColor":-9223372036854775809})",
       "field 'primaryColor': cannot decode JSON number -9223372036854775809 into a 64-bit "
       "integer"},
      {"[1]", "cannot decode JSON array into an object"},
      {"\"label\"", "cannot decode JSON string into an object"},
      {R"({"label":})", "Invalid value at offset 9"},
      {"", "The document is empty at offset 0"},
  };
  for (const auto& c : cases) {
    SwitcherDescription d;
    EXPECT_EQ(DecodeSwitcher(c.json, &d).Text(), c.error) << c.json;
  }
}

TEST(DecodeJSONRecord, Int64TakesItsWholeRange) {
  SwitcherDescription d;
  // The magnitude of the smallest value is one more than the largest int64, so reading the digits
  // as a positive int64 and negating them afterwards would fail here.
  ASSERT_FALSE(DecodeSwitcher(R"({"primaryColor":-9223372036854775808})", &d));
  EXPECT_EQ(d.PrimaryColor, std::numeric_limits<int64_t>::min());
  ASSERT_FALSE(DecodeSwitcher(R"({"primaryColor":9223372036854775807})", &d));
  EXPECT_EQ(d.PrimaryColor, std::numeric_limits<int64_t>::max());
  ASSERT_FALSE(DecodeSwitcher(R"({"primaryColor":-0})", &d));
  EXPECT_EQ(d.PrimaryColor, 0);
}

TEST(DecodeJSONRecord, EveryFieldType) {
  std::string text;
  int64_t base = 0;
  double ratio = 0;
  bool directional = false;
  RawJSON config, nothing;
  std::vector<RawJSON> ranges;
  // One call with every kind of target. A double takes the integer 1, and a RawJSON takes any
  // value as text, to be decoded later or not at all.
  ASSERT_FALSE(
      DecodeJSON(RawJSON{R"({"text":"a\nb\u00e9\ud83d\ude00","selectionBase":-1,"ratio":1,)"
                         R"("selectionIsDirectional":true,"config":{ "a" : [1] },"nothing":null,)"
                         R"("ranges":[ [0,1] , null ]})"},
                 {{"text", &text},
                  {"selectionBase", &base},
                  {"ratio", &ratio},
                  {"selectionIsDirectional", &directional},
                  {"config", &config},
                  {"nothing", &nothing},
                  {"ranges", &ranges}}));
  EXPECT_EQ(text, "a\nb\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(base, -1);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_TRUE(directional);
  EXPECT_EQ(config.text, R"({ "a" : [1] })");
  // A RawJSON target stores null as the text "null"; the other target types leave their variable
  // untouched on null.
  EXPECT_EQ(nothing.text, "null");
  EXPECT_EQ(ranges, (std::vector<RawJSON>{{"[0,1]"}, {"null"}}));
}

TEST(DecodeJSON, ScalarsAndArrays) {
  std::string format = "keep";
  ASSERT_FALSE(DecodeJSON(RawJSON{"\"text/plain\""}, &format));
  EXPECT_EQ(format, "text/plain");
  // As with record fields, null is no error and keeps what the variable held before.
  ASSERT_FALSE(DecodeJSON(RawJSON{"null"}, &format));
  EXPECT_EQ(format, "text/plain");
  EXPECT_EQ(DecodeJSON(RawJSON{"5"}, &format).Text(), "cannot decode JSON number into a string");

  std::string lone;
  // A trailing surrogate with no leading one before it has no UTF-8 form, so it is replaced by
  // U+FFFD, the bytes ef bf bd, and the characters around it are kept.
  ASSERT_FALSE(DecodeJSON(RawJSON{R"("a\udc00b")"}, &lone));
  EXPECT_EQ(lone,
            "a\xef\xbf\xbd"
            "b");

  std::vector<RawJSON> args;
  // The comma and bracket inside "a,]" belong to the string and must not end the element or the
  // array.
  ASSERT_FALSE(DecodeJSON(RawJSON{R"([1, "a,]" ,{"b":[2]}, null])"}, &args));
  EXPECT_EQ(args, (std::vector<RawJSON>{{"1"}, {"\"a,]\""}, {R"({"b":[2]})"}, {"null"}}));
  double client = 0;
  // The elements are RawJSON themselves, so an argument list is decoded in two steps: first split,
  // then each element read into the type it needs.
  ASSERT_FALSE(DecodeJSON(args[0], &client));
  EXPECT_EQ(client, 1.0);
  EXPECT_EQ(DecodeJSON(args[1], &client).Text(), "cannot decode JSON string into a number");
  EXPECT_EQ(DecodeJSON(RawJSON{"{}"}, &args).Text(), "cannot decode JSON object into an array");

  bool b = false;
  ASSERT_FALSE(DecodeJSON(RawJSON{"true"}, &b));
  EXPECT_TRUE(b);
  EXPECT_EQ(DecodeJSON(RawJSON{"1"}, &b).Text(), "cannot decode JSON number into a boolean");

  // Numbers too small for a double read as zero, while those too large are an error. In the last
  // text the two digits after the point lower the exponent by 2, to -9223372036854775809, which is
  // below the int64 minimum, so adjusting the exponent must not overflow.
  for (const std::string& small :
       {"-1e-400"s, "0." + std::string(400, '0') + "1", "0.01e-9223372036854775807"s}) {
    // Starting at 1 shows that zero was really stored. The negative case may yield -0.0, which
    // compares equal to 0.0.
    double tiny = 1;
    ASSERT_FALSE(DecodeJSON(RawJSON{small}, &tiny)) << small;
    EXPECT_EQ(tiny, 0.0);
  }
}

// Member texts come from where the reader stood at each value's first and last byte:
// whitespace, separators and nesting around them, and a text that the reader reads
// mended, keep them exact.
TEST(DecodeJSON, MembersKeepTheirExactText) {
  const struct {
    std::string json;
    std::vector<RawJSON> elements;
  } cases[] = {
      {" [ 1 ,\"a\" , { \"b\" : [ 2 ] } ,null ,\t[] ] \n",
       {{"1"}, {"\"a\""}, {R"({ "b" : [ 2 ] })"}, {"null"}, {"[]"}}},
      {R"([[[1],{"x":[{}]}],-0.5e+3,"\"]",true])",
       {{R"([[1],{"x":[{}]}])"}, {"-0.5e+3"}, {R"("\"]")"}, {"true"}}},
      {R"([ "\ud800" , 1e400 ,{"k":"\ud800"}])",
       {{R"("\ud800")"}, {"1e400"}, {R"({"k":"\ud800"})"}}},
      {"[]", {}},
  };
  for (const auto& c : cases) {
    // The vector starts with one element, so the "[]" case shows that decoding replaces the old
    // content and does not append to it.
    std::vector<RawJSON> elements{{"unset"}};
    ASSERT_FALSE(DecodeJSON(RawJSON{c.json}, &elements)) << c.json;
    EXPECT_EQ(elements, c.elements) << c.json;
  }

  // The same exactness for members of an object: the blanks before the colon and around the commas
  // are dropped, those inside the nested object stay.
  RawJSON a, b, c;
  ASSERT_FALSE(DecodeJSON(RawJSON{" {\"a\" :{ \"n\":[1, {}] } , \"b\":\"x\\\"\" ,\"c\": 1e400 }"},
                          {{"a", &a}, {"b", &b}, {"c", &c}}));
  EXPECT_EQ(a.text, R"({ "n":[1, {}] })");
  EXPECT_EQ(b.text, R"("x\"")");
  EXPECT_EQ(c.text, "1e400");
}

TEST(DecodeJSON, LoneLeadingSurrogateReadsAsTheReplacementCharacter) {
  const struct {
    const char* json;
    std::string want;
  } cases[] = {
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("a\uD800b")",
       "a\xef\xbf\xbd"
       "b"},
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ud800\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"("\udbff\ud800")", "\xef\xbf\xbd\xef\xbf\xbd"},
      // An escaped backslash before one; a lone trailing one after a pair and before one.
      {R"("\\\ud800")", "\\\xef\xbf\xbd"},
      {R"("\ud83d\ude00\udc00\ud83d\ude00")", "\xf0\x9f\x98\x80\xef\xbf\xbd\xf0\x9f\x98\x80"},
      // Text that only looks like either stays as it is.
      {R"("\\ud800, 1e400")", "\\ud800, 1e400"},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_FALSE(DecodeJSON(RawJSON{c.json}, &text)) << c.json;
    EXPECT_EQ(text, c.want) << c.json;
  }
  // Inside a record, and with the rest of the message intact.
  std::string text;
  int64_t base = 0;
  ASSERT_FALSE(DecodeJSON(RawJSON{R"({"text":"x\ud800","selectionBase":2})"},
                          {{"text", &text}, {"selectionBase", &base}}));
  EXPECT_EQ(text, "x\xef\xbf\xbd");
  EXPECT_EQ(base, 2);
}

TEST(DecodeJSON, NumberBeyondDoubleFailsOnlyTheTargetThatNeedsIt) {
  // The integer has 400 digits, so it is beyond a double as well as an int64.
  const std::string huge_integer = "-" + std::string(400, '9');
  const std::string call = R"({"id":1e400,"big":)" + huge_integer + R"(,"text":"kept"})";
  std::string text;
  RawJSON id;
  // "big" is not asked for and "id" is taken as raw text, so neither number has to be converted
  // and the rest of the message can still be read.
  ASSERT_FALSE(DecodeJSON(JSONSource(call), {{"id", &id}, {"text", &text}}));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(id.text, "1e400");

  double d = 7;
  int64_t n = 7;
  EXPECT_EQ(DecodeJSON(JSONSource(call), {{"id", &d}}).Text(),
            "field 'id': cannot decode JSON number 1e400 into a number");
  EXPECT_EQ(DecodeJSON(JSONSource(call), {{"big", &n}}).Text(),
            "field 'big': cannot decode JSON number " + huge_integer + " into a 64-bit integer");
  // The error quotes the number as written, with its capital E and plus sign but without the
  // blanks around it.
  EXPECT_EQ(DecodeJSON(RawJSON{" 1E+400 "}, &d).Text(),
            "cannot decode JSON number 1E+400 into a number");
  // Both failed decodes into d left its earlier value in place.
  EXPECT_EQ(d, 7);

  std::vector<RawJSON> elements;
  ASSERT_FALSE(DecodeJSON(RawJSON{"[1e400, 2]"}, &elements));
  EXPECT_EQ(elements, (std::vector<RawJSON>{{"1e400"}, {"2"}}));
  ASSERT_FALSE(DecodeJSON(elements[1], &d));
  EXPECT_EQ(d, 2);
  // The writer keeps the number's text and drops only the blanks, so its size does not matter.
  EXPECT_EQ(EncodeJSON(RawJSON{"[ 1e400 ]"}).value, "[1e400]");
}

// The overload for a Value accepts only one that holds a RawJSON. A string Value is not parsed as
// JSON, and an empty Value is an error, unlike the RawJSON text "null", which passes and leaves
// the targets alone. The message names the type that was found.
TEST(DecodeJSON, TakesTheArgumentsOfACall) {
  std::string s;
  ASSERT_FALSE(DecodeJSON(Value(RawJSON{"\"x\""}), &s));
  EXPECT_EQ(s, "x");
  EXPECT_EQ(DecodeJSON(Value("x"), &s).Text(), "expected a RawJSON value, got string");
  EXPECT_EQ(DecodeJSON(Value(), {{"text", &s}}).Text(),
            "expected a RawJSON value, got empty value");
  std::vector<RawJSON> v;
  EXPECT_EQ(DecodeJSON(Value(List{}), &v).Text(), "expected a RawJSON value, got List");
}

}  // namespace
}  // namespace flutter::plugin
