// JSON parsing into trees, member lookup and the mapping of objects onto records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../support/int64_limits.h"
#include "base/json.h"

namespace {

// These tests run tables of JSON texts and compare what comes out with values written by hand.
// Text goes through ParseJson into a JsonValue tree; FindMember then looks a name up in one
// object, and FillRecord copies members into plain variables through the pointers in a RecordField
// list. A tree's contents are read only after its parse is asserted. Variables that should be
// overwritten start with a wrong value, so a step that does nothing shows up. The helper here
// repeats the opening text, adds the inner text and repeats the closing text: depth 2 around
// "1e400" gives [[1e400]].
std::string Nested(const char* open, const char* close, int depth, const char* inner = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

struct AcceptCase {
  const char* what;
  // A std::string, not a pointer, because two cases hold a zero byte and pass their length. As a
  // plain C string, the three bytes of "{}\0" would end after "{}" and count as a valid object.
  std::string bytes;
  bool accepted;
};

// Nesting may be 64 deep and no deeper. The object cases pass 63 and 64 because the inner "{}" is
// one level itself. A number beyond a double is accepted only where the text around it is valid:
// 1e400 passes, while 1e400x, an unclosed [1e400 and 65 arrays around it fail.
TEST(ParseJson, AcceptsExactlyOneValue) {
  const AcceptCase cases[] = {
      {"empty", "", false},
      {"white space only", " \r\n\t", false},
      {"object", "{}", true},
      {"scalar root", "42", true},
      {"white space around", " \t\r\n{} \r\n\t", true},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"text after the root", "{} x", false},
      {"second value", "{}{}", false},
      {"zero byte after the root", std::string("{}\0", 3), false},
      {"zero byte inside a string", std::string("\"a\0b\"", 5), false},
      {"form feed is no JSON white space", "{}\f", false},
      {"trailing comma", "[1,]", false},
      {"single quotes", "{'a':1}", false},
      {"comment", "/* c */ {}", false},
      {"truncated", "{\"a\":", false},
      {"raw control character in a string", "\"a\tb\"", false},
      {"escaped lone surrogate", "\"\\ud800\"", true},
      {"short escape", "\"\\ud80\"", false},
      {"arrays 64 deep", Nested("[", "]", 64), true},
      {"arrays 65 deep", Nested("[", "]", 65), false},
      {"objects 64 deep", Nested("{\"a\":", "}", 63, "{}"), true},
      {"objects 65 deep", Nested("{\"a\":", "}", 64, "{}"), false},
      {"very deep, unclosed", Nested("[", "", 100000), false},
      {"1e300", "1e300", true},
      {"1e400 is beyond a double", "1e400", true},
      {"-1e400", "[-1e400]", true},
      {"beyond a double, then text", "1e400x", false},
      {"beyond a double, unclosed", "[1e400", false},
      {"arrays 65 deep around 1e400", Nested("[", "]", 65, "1e400"), false},
      {"an escape outside a string", "[\\ud800]", false},
      {"leading zero", "01", false},
      {"plus sign", "+1", false},
  };
  for (const AcceptCase& c : cases) {
    JsonValue value;
    value.type = JsonType::String;  // must be reset on failure
    const bool ok = ParseJson(c.bytes, &value);
    EXPECT_EQ(ok, c.accepted) << c.what;
    if (!ok) {
      EXPECT_EQ(value.type, JsonType::Null) << c.what;
    }
  }
}

// A row fills the one of integer and number that belongs to its type and gives 0 for the other.
// The out-of-range test reuses the struct but does not compare the integer.
struct NumberCase {
  const char* text;
  JsonType type;
  int64_t integer;
  double number;
};

// The type depends on the spelling and the range: 1e2 is a Float although it is whole, and -0 is
// the Integer 0. One step outside int64 turns a number into a Float, which may round:
// -9223372036854775809 has no double of its own and becomes -2^63.
TEST(ParseJson, NumbersKeepIntegersExact) {
  const NumberCase cases[] = {
      {"0", JsonType::Integer, 0, 0},
      {"-0", JsonType::Integer, 0, 0},
      {"-17", JsonType::Integer, -17, 0},
      {"9223372036854775807", JsonType::Integer, Int64Max, 0},
      {"-9223372036854775808", JsonType::Integer, Int64Min, 0},
      {"9223372036854775808", JsonType::Float, 0, 9223372036854775808.0},
      {"18446744073709551616", JsonType::Float, 0, 18446744073709551616.0},
      {"-9223372036854775809", JsonType::Float, 0, -9223372036854775808.0},
      {"120.9", JsonType::Float, 0, 120.9},
      {"1e2", JsonType::Float, 0, 100},
      {"-1.5E-3", JsonType::Float, 0, -0.0015},
  };
  for (const NumberCase& c : cases) {
    JsonValue value;
    // ASSERT leaves the whole test at the first text that does not parse, so later rows are not
    // run; the EXPECT lines below let the loop go on.
    ASSERT_TRUE(ParseJson(c.text, &value)) << c.text;
    EXPECT_EQ(value.type, c.type) << c.text;
    EXPECT_EQ(value.integer, c.integer) << c.text;
    EXPECT_DOUBLE_EQ(value.number, c.number) << c.text;
  }
}

// A number beyond the range of a double reads as the largest finite double of its sign; an
// escaped surrogate half without its partner as U+FFFD. The rest of the document is read as usual.
TEST(ParseJson, OutOfRangeTokensReadAsTheNearestValue) {
  // The rows show that the exponent alone does not decide. 10e308 is 1e309 and too large,
  // 0.00001e310 is only 1e305 and must stay exact, and a zero stays zero whatever its exponent.
  constexpr double Largest = std::numeric_limits<double>::max();
  // 1 followed by 400 zeros is 1e400 written without an exponent, so length alone takes it out of
  // range.
  const std::string hundreds_of_digits = "1" + std::string(400, '0');
  const NumberCase numbers[] = {
      {"1e400", JsonType::Float, 0, Largest},
      {"-1e400", JsonType::Float, 0, -Largest},
      {"1E+400", JsonType::Float, 0, Largest},
      {"10e308", JsonType::Float, 0, Largest},
      {"1.7976931348623159e308", JsonType::Float, 0, Largest},  // rounds beyond the largest
      {"1.7976931348623157e308", JsonType::Float, 0, Largest},  // the largest itself
      {"0.00001e310", JsonType::Float, 0, 1e305},
      {"123e99999999999999999999", JsonType::Float, 0, Largest},
      {"-0.5e99999999999999999999", JsonType::Float, 0, -Largest},
      {"1e-400", JsonType::Float, 0, 0},  // too small: zero, as before
      {"0e99999", JsonType::Float, 0, 0},
      {"-0.000e400", JsonType::Float, 0, 0},
  };
  for (const NumberCase& c : numbers) {
    JsonValue value;
    ASSERT_TRUE(ParseJson(c.text, &value)) << c.text;
    EXPECT_EQ(value.type, c.type) << c.text;
    // Exact comparison matters here: EXPECT_DOUBLE_EQ allows a few units in the last place and
    // would take infinity for the largest finite double. It also holds for -0.000e400 whether the
    // zero keeps its sign or not, since -0.0 equals 0.0.
    EXPECT_EQ(value.number, c.number) << c.text;
  }
  for (const std::string& digits : {hundreds_of_digits, "-" + hundreds_of_digits}) {
    JsonValue value;
    ASSERT_TRUE(ParseJson(digits, &value));
    EXPECT_EQ(value.number, digits[0] == '-' ? -Largest : Largest);
  }

// A macro, so that it joins neighbouring literals at compile time. It also ends the hex escape: in
// one literal, the b after \xBD would be read as another hex digit.
#define FFFD "\xEF\xBF\xBD"
  const struct {
    const char* json;
    std::string text;
  } strings[] = {
      {R"("\ud800")", FFFD},
      {R"("\uDBFF")", FFFD},
      {R"("\udc00")", FFFD},
      {R"("a\ud800b")", "a" FFFD "b"},
      {R"("\ud800\u0041")", FFFD "A"},
      {R"("\ud800\ud83d\ude00")", FFFD "\xF0\x9F\x98\x80"},  // the second half finds its pair
      {R"("\ude00\ud83d")", FFFD FFFD},                      // the wrong order
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},             // a pair stays one character
      {R"("\\ud800")", "\\ud800"},                           // an escaped backslash, then text
      {R"("1e400")", "1e400"},                               // a string is no number
  };
  for (const auto& c : strings) {
    JsonValue value;
    ASSERT_TRUE(ParseJson(c.json, &value)) << c.json;
    EXPECT_EQ(value.text, c.text) << c.json;
  }
#undef FFFD

  JsonValue root;
  // The replaced tokens stand in a nested array, a member name and a text, ahead of ordinary
  // members. A replacement that upset the reading position would show in a, b or c.
  ASSERT_TRUE(ParseJson(R"({"never read": [1e400, -1e999], "\udc00": "x\ud800", "a": 120.9,)"
                        R"( "b": "text", "c": [1, 2]})",
                        &root));
  // The indexing below would run past the end of the vector if members were missing, so a wrong
  // count has to stop the test.
  ASSERT_EQ(root.members.size(), 5u);
  EXPECT_EQ(root.members[0].second.items[0].number, Largest);
  EXPECT_EQ(root.members[0].second.items[1].number, -Largest);
  EXPECT_EQ(root.members[1].first, "\xEF\xBF\xBD");
  EXPECT_EQ(root.members[1].second.text, "x\xEF\xBF\xBD");
  EXPECT_EQ(FindMember(root, "a")->number, 120.9);
  EXPECT_EQ(FindMember(root, "b")->text, "text");
  EXPECT_EQ(FindMember(root, "c")->items.size(), 2u);
}

// Members stay in document order, here b, a, B, and names that differ only in case remain separate
// members. Folding case is left to FindMember.
TEST(ParseJson, BuildsTheTree) {
  JsonValue root;
  ASSERT_TRUE(ParseJson(R"({"b":[true,false,null,"x"],"a":{"c":1},"B":2.5})", &root));
  ASSERT_EQ(root.type, JsonType::Object);
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].first, "b");
  EXPECT_EQ(root.members[1].first, "a");
  EXPECT_EQ(root.members[2].first, "B");

  const JsonValue& array = root.members[0].second;
  ASSERT_EQ(array.type, JsonType::Array);
  ASSERT_EQ(array.items.size(), 4u);
  EXPECT_EQ(array.items[0].type, JsonType::Boolean);
  EXPECT_TRUE(array.items[0].boolean);
  EXPECT_EQ(array.items[1].type, JsonType::Boolean);
  EXPECT_FALSE(array.items[1].boolean);
  EXPECT_EQ(array.items[2].type, JsonType::Null);
  EXPECT_EQ(array.items[3].type, JsonType::String);
  EXPECT_EQ(array.items[3].text, "x");

  const JsonValue& inner = root.members[1].second;
  ASSERT_EQ(inner.type, JsonType::Object);
  ASSERT_EQ(inner.members.size(), 1u);
  EXPECT_EQ(inner.members[0].first, "c");
  EXPECT_EQ(inner.members[0].second.integer, 1);
}

// An escaped zero is kept as a byte of the text, though a raw one is refused. Surrogate halves
// encoded as three bytes each are joined: ED A0 BD is D83D and ED B8 80 is DE00, together U+1F600,
// or F0 9F 98 80. A half alone gives one U+FFFD, not one for each of its three bytes.
TEST(ParseJson, TextsAreUtf8) {
  struct Case {
    const char* what;
    std::string json;
    std::string text;
  } cases[] = {
      {"escaped pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"escapes", R"("\"\\\/\b\f\n\r\t\u0041\u00e9")", "\"\\/\b\f\n\r\tA\xC3\xA9"},
      {"escaped zero", R"("a\u0000b")", std::string("a\0b", 3)},
      {"invalid byte",
       "\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"surrogate halves as three-byte sequences", "\"\xED\xA0\xBD\xED\xB8\x80\"",
       "\xF0\x9F\x98\x80"},
      {"lone surrogate half", "\"\xED\xA0\xBD\"", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    JsonValue value;
    ASSERT_TRUE(ParseJson(c.json, &value)) << c.what;
    EXPECT_EQ(value.type, JsonType::String) << c.what;
    EXPECT_EQ(value.text, c.text) << c.what;
  }
}

// Three members match WindowX when case is ignored, and the last, with 3, wins. The whole name
// must match: Window is too short for any member, and WindowXY does not count although it comes
// later.
TEST(FindMember, LastOccurrenceWithoutRegardToCase) {
  JsonValue root;
  ASSERT_TRUE(ParseJson(R"({"windowx":1,"Other":5,"WINDOWX":2,"WindowX":3,"WindowXY":4})", &root));
  const JsonValue* found = FindMember(root, "WindowX");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->integer, 3);
  ASSERT_NE(FindMember(root, "oTHER"), nullptr);
  EXPECT_EQ(FindMember(root, "oTHER")->integer, 5);
  EXPECT_EQ(FindMember(root, "Window"), nullptr);
  EXPECT_EQ(FindMember(root, ""), nullptr);

  JsonValue array;
  ASSERT_TRUE(ParseJson(R"([{"WindowX":1}])", &array));
  // The lookup does not descend: the array's element has the name, but an array itself has no
  // members.
  EXPECT_EQ(FindMember(array, "WindowX"), nullptr);
  // Only ASCII letters fold: a non-ASCII name must match byte for byte.
  JsonValue accented;
  ASSERT_TRUE(ParseJson("{\"\xC3\xA9\":1}", &accented));
  // The two names differ only in bit 0x20 of the second byte, 0x89 against 0xA9, just as ASCII
  // capitals differ from small letters. Folding that bit without checking for a letter would match
  // them.
  EXPECT_EQ(FindMember(accented, "\xC3\x89"), nullptr);
  EXPECT_NE(FindMember(accented, "\xC3\xA9"), nullptr);
}

// The initial values differ from the cleared ones, 0 and the empty text, so a field that
// FillRecord skipped is noticed.
struct Inner {
  int64_t id = -1;
  std::string name = "stale";
};
struct Outer {
  int64_t count = -1;
  std::string label = "stale";
  Inner inner;
};

// The expected contents of an Outer, with the inner id and name laid out flat. A field the JSON
// does not supply is expected as 0 or the empty text.
struct RecordCase {
  const char* what;
  const char* json;
  int64_t count;
  std::string label;
  int64_t id;
  std::string name;
};

// A value of the wrong kind is not converted: "100" leaves an integer at 0, and 5 leaves a text
// empty. Booleans do count as 1 and 0, fractions are cut, and numbers outside int64 stop at its
// nearest end. With a repeated name the last one decides, so 5 followed by false gives 0.
TEST(FillRecord, ClearsThenFillsByTheRules) {
  const RecordCase cases[] = {
      {"all fields", R"({"count":7,"label":"x","inner":{"id":3,"name":"y"}})", 7, "x", 3, "y"},
      {"case and last occurrence", R"({"COUNT":1,"Count":2,"LABEL":"a","label":"b"})", 2, "b", 0,
       ""},
      {"fraction cut toward zero", R"({"count":120.9})", 120, "", 0, ""},
      {"negative fraction", R"({"count":-120.9})", -120, "", 0, ""},
      {"true", R"({"count":true})", 1, "", 0, ""},
      {"false after a number", R"({"count":5,"count":false})", 0, "", 0, ""},
      {"string into an integer", R"({"count":"100"})", 0, "", 0, ""},
      {"null into an integer", R"({"count":null})", 0, "", 0, ""},
      {"number into a text", R"({"label":5})", 0, "", 0, ""},
      {"array into a text", R"({"label":["x"]})", 0, "", 0, ""},
      {"huge", R"({"count":1e300})", Int64Max, "", 0, ""},
      {"huge negative", R"({"count":-1e300})", Int64Min, "", 0, ""},
      {"beyond a double", R"({"count":1e400,"label":"x"})", Int64Max, "x", 0, ""},
      {"beyond a double, negative", R"({"count":-1e400})", Int64Min, "", 0, ""},
      {"just above int64", R"({"count":9223372036854775808})", Int64Max, "", 0, ""},
      {"just below int64", R"({"count":-9223372036854775809})", Int64Min, "", 0, ""},
      {"nested not an object", R"({"inner":[1]})", 0, "", 0, ""},
      {"root array", R"([{"count":1}])", 0, "", 0, ""},
      {"root string", R"("count")", 0, "", 0, ""},
  };
  for (const RecordCase& c : cases) {
    Outer record;
    // The entries point into this round's record, so the lists are built anew inside the loop.
    // Each entry sets one target: an integer, a text or a nested list.
    const RecordField inner_fields[] = {
        {.name = "id", .integer = &record.inner.id},
        {.name = "name", .text = &record.inner.name},
    };
    const RecordField fields[] = {
        {.name = "count", .integer = &record.count},
        {.name = "label", .text = &record.label},
        {.name = "inner", .nested = inner_fields},
    };
    JsonValue value;
    ASSERT_TRUE(ParseJson(c.json, &value)) << c.what;
    FillRecord(&value, fields);
    EXPECT_EQ(record.count, c.count) << c.what;
    EXPECT_EQ(record.label, c.label) << c.what;
    EXPECT_EQ(record.inner.id, c.id) << c.what;
    EXPECT_EQ(record.inner.name, c.name) << c.what;
  }
}

// The tree is built by hand because JSON text cannot supply NaN or infinity; ParseJson turns 1e400
// into a finite number. The edges matter because converting a double outside int64 is undefined in
// C++: 2^63 is just too large and must be caught, while -2^63 fits exactly.
TEST(FillRecord, ClampsEveryDouble) {
  const struct {
    double number;
    int64_t expected;
  } cases[] = {
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), Int64Max},
      {-std::numeric_limits<double>::infinity(), Int64Min},
      {9223372036854775808.0, Int64Max},
      {-9223372036854775808.0, Int64Min},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {-1.9999, -1},
      {1.9999, 1},
      {-0.5, 0},
  };
  for (const auto& c : cases) {
    // 99 is not an expected result in any row, so a target left untouched fails.
    int64_t target = 99;
    const RecordField fields[] = {{.name = "n", .integer = &target}};
    JsonValue object;
    object.type = JsonType::Object;
    JsonValue member;
    member.type = JsonType::Float;
    member.number = c.number;
    object.members.emplace_back("n", member);
    FillRecord(&object, fields);
    EXPECT_EQ(target, c.expected) << c.number;
  }
}

TEST(FillRecord, NoValueLeavesTheRecordCleared) {
  Outer record;
  const RecordField inner_fields[] = {{.name = "id", .integer = &record.inner.id}};
  const RecordField fields[] = {
      {.name = "count", .integer = &record.count},
      {.name = "label", .text = &record.label},
      {.name = "inner", .nested = inner_fields},
  };
  // Clearing follows the field list, not the tree: with no value at all, the nested id is still
  // reached and set to 0.
  FillRecord(nullptr, fields);
  EXPECT_EQ(record.count, 0);
  EXPECT_EQ(record.label, "");
  EXPECT_EQ(record.inner.id, 0);
  EXPECT_EQ(record.inner.name, "stale");  // not a field of the record description
}

}  // namespace
