// Small text and date operations: UTF-8 decoding, one-line texts, ASCII digits, date masks and
// local ISO 8601 times. Plain C++: no toolkit, no locale (the texts are bytes of UTF-8); fonts,
// shaping and translation are left to others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes bytes as UTF-8 up to the first zero byte. Invalid sequences become U+FFFD; a surrogate
// pair written as two three-byte sequences becomes the one character it stands for.
std::string DecodeUtf8(std::string_view bytes);

// DecodeUtf8 of every part between zero bytes, the zero bytes kept: a text as the JSON reader
// hands it over, which may hold zero characters.
std::string DecodeUtf8KeepingZeros(std::string_view bytes);

// Whether DecodeUtf8 leaves the bytes as they are: valid UTF-8 (no surrogates) without a zero
// byte. Allocates nothing.
bool IsValidUtf8(std::string_view bytes);

// The text for one line of a display: every control character (C0, DEL, C1) and the line and
// paragraph separators U+2028 and U+2029 become a blank each; everything else stays as it is.
std::string OneLine(std::string_view text);
// Whether OneLine leaves the text as it is. Allocates nothing.
bool IsOneLine(std::string_view text);

// Whether the character is an ASCII digit, 0 to 9 (no locale, unlike std::isdigit).
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text for a part of a URL (a query's value, a path's segment): every byte but the letters
// and digits of ASCII and "-._~" written as %XX (upper-case hex), a blank as %20, as RFC 3986
// percent-encodes UTF-8.
std::string PercentEncoded(std::string_view text);

// Removes every occurrence of `what` (case-sensitive).
std::string RemoveText(std::string_view text, std::string_view what);

// The first `count` characters (code points) of a UTF-8 text; the whole text when shorter.
std::string LeftText(std::string_view text, size_t count);

// Parses `text` with a mask of %yyyy %mm %dd %hh %ii %ss tokens and literal characters. Returns
// seconds since 1970-01-01 00:00:00 on the calendar as written, or -1 (empty mask or text, a
// token without digits, a literal mismatch, text left over, or no real date from 1970 on).
int64_t ParseDateMask(std::string_view mask, std::string_view text);

// A moment (seconds since 1970 UTC) as local time in ISO 8601 with its offset from UTC, as in
// "2027-01-04T19:42:07+01:00" ("+00:00" where local time is UTC). Where the zone's offset then is
// not a whole number of minutes, which the form cannot write, the moment is written in UTC with
// "Z". "" when the moment cannot be told in a four-digit year.
std::string LocalIsoTime(int64_t seconds);
