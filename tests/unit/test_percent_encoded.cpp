// Percent-encoding of a URL's part: what stays, what is written as %XX, UTF-8 byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

struct EncodeCase {
  const char* what;
  // A std::string with an explicit length, not a char pointer, since one row holds a zero byte in
  // the middle: 4 bytes, of which a C string would keep 2.
  std::string text;
  std::string expected;
};

TEST(PercentEncoded, Table) {
  // Encoding works on bytes, not characters: the two bytes C3 A5 of one letter become two groups,
  // %C3%A5.
  const EncodeCase cases[] = {
      {"empty", "", ""},
      {"letters, digits and -._~ stay", "Az09-._~", "Az09-._~"},
      {"a blank is %20, never +", "Hedda Nordlicht", "Hedda%20Nordlicht"},
      {"the query's own characters", "a&b=c?d#e+f/g%h", "a%26b%3Dc%3Fd%23e%2Bf%2Fg%25h"},
      {"quotes and a comma", "\"Hi\", she said", "%22Hi%22%2C%20she%20said"},
      {"UTF-8 byte by byte, upper-case hex", "\xC3\xA5 \xE2\x80\x93", "%C3%A5%20%E2%80%93"},
      {"a control character and a zero byte", std::string("a\n\0b", 4), "a%0A%00b"},
      {"the highest byte", "\xFF", "%FF"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(PercentEncoded(c.text), c.expected) << c.what;
}

}  // namespace
