// JSON parsing into JsonValue trees through nlohmann/json's SAX interface, and the mapping of
// objects onto records.
//
// The SAX handler builds the tree without recursion: it keeps a stack of the open containers and
// refuses to open one more than JsonMaxDepth deep, so hostile input cannot exhaust the stack here
// or later when the tree is copied or destroyed.
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/files.h"
#include "base/text.h"

namespace {

class TreeBuilder {
 public:
  explicit TreeBuilder(JsonValue* root) : root_(root) {}

  bool null() { return Add(JsonValue{}) != nullptr; }
  bool boolean(bool value) {
    JsonValue v;
    v.type = JsonType::Boolean;
    v.boolean = value;
    return Add(std::move(v)) != nullptr;
  }
  bool number_integer(nlohmann::json::number_integer_t value) {
    JsonValue v;
    v.type = JsonType::Integer;
    v.integer = value;
    return Add(std::move(v)) != nullptr;
  }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) {
    JsonValue v;
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      v.type = JsonType::Integer;
      v.integer = static_cast<int64_t>(value);
    } else {
      v.type = JsonType::Float;
      v.number = static_cast<double>(value);
    }
    return Add(std::move(v)) != nullptr;
  }
  bool number_float(nlohmann::json::number_float_t value, const std::string& /*text*/) {
    JsonValue v;
    v.type = JsonType::Float;
    v.number = value;
    return Add(std::move(v)) != nullptr;
  }
  bool string(std::string& value) {
    JsonValue v;
    v.type = JsonType::String;
    v.text = std::move(value);
    return Add(std::move(v)) != nullptr;
  }
  bool binary(nlohmann::json::binary_t& /*value*/) { return false; }  // not produced by JSON text
  bool start_object(size_t /*elements*/) { return Open(JsonType::Object); }
  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(size_t /*elements*/) { return Open(JsonType::Array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

 private:
  // Places a finished value into the innermost open container (or as the root) and returns
  // where it now lives.
  JsonValue* Add(JsonValue&& value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    JsonValue* parent = open_.back();
    if (parent->type == JsonType::Array) {
      parent->items.push_back(std::move(value));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(value));
    key_.clear();
    return &parent->members.back().second;
  }

  // A container's own vector only grows while it is the innermost one, so the pointers kept for
  // the outer ones stay valid.
  bool Open(JsonType type) {
    if (open_.size() >= static_cast<size_t>(JsonMaxDepth)) return false;
    JsonValue v;
    v.type = type;
    open_.push_back(Add(std::move(v)));
    return true;
  }

  JsonValue* root_;
  std::vector<JsonValue*> open_;
  std::string key_;
};

// The length of the JSON number at the start of `text` (-?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?), or 0
// when none starts there. This is exactly the token the JSON reader takes.
size_t NumberLength(std::string_view text) {
  size_t at = 0;
  auto digits = [&] {
    const size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at > start;
  };
  if (at < text.size() && text[at] == '-') ++at;
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else if (!digits()) {
    return 0;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!digits()) return 0;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!digits()) return 0;
  }
  return at;
}

// Whether a JSON number lies beyond the largest finite double. from_chars reads it without
// regard to the process's locale but reports overflow and underflow alike; a number that
// underflows reads as zero and the JSON reader takes it, so the two are told apart by the decimal
// order of magnitude: the place of the first significant digit plus the exponent.
bool BeyondDouble(std::string_view number) {
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
      std::errc::result_out_of_range)
    return false;
  if (number.front() == '-') number.remove_prefix(1);
  const size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    for (const char c : digits) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 1'000'000'000) break;  // far beyond any double either way
    }
    if (negative) exponent = -exponent;
  }
  // 1 for "5", 3 for "123", -2 for "0.005": the value lies below 10 to that power.
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const int64_t place = first < point ? static_cast<int64_t>(point - first)
                                      : -static_cast<int64_t>(first - point - 1);
  return exponent + place > 0;
}

bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 code unit of the escape "\uXXXX" at the start of `text`, or -1 when none is there.
int32_t EscapedUnit(std::string_view text) {
  if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t i = 2; i < 6; ++i) {
    if (!IsHex(text[i])) return -1;
    unit = unit * 16 + (IsDigit(text[i]) ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

// The JSON reader refuses a whole document for a number beyond the range of a double (1e400) and
// for an escaped surrogate half without its partner ("\ud800"). Such a number is handed to it as
// the largest finite double of its sign, and such an escape as U+FFFD, so that the rest of the
// document is read as usual. Only tokens that the reader itself would take are touched: strings
// are followed exactly as it follows them and every other byte stays, so text that is not JSON
// stays not JSON.
std::string MendOutOfRangeTokens(std::string text) {
  static constexpr std::string_view Largest = "1.7976931348623157e308";
  static constexpr std::string_view Replacement = "\\ufffd";
  std::string mended;
  size_t copied = 0;
  auto replace = [&](size_t at, size_t length, std::string_view with) {
    mended.append(text, copied, at - copied);
    mended.append(with);
    copied = at + length;
  };
  const std::string_view view = text;
  size_t at = 0;
  while (at < view.size()) {
    const char c = view[at];
    if (c == '"') {
      for (++at; at < view.size() && view[at] != '"';) {
        if (view[at] != '\\') {
          ++at;
          continue;
        }
        const int32_t unit = EscapedUnit(view.substr(at));
        if (unit < 0) {
          at += 2;  // another escape; a malformed one is the reader's to refuse
          continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high) {
          const int32_t next = EscapedUnit(view.substr(at + 6));
          if (next >= 0xDC00 && next <= 0xDFFF) {
            at += 12;
            continue;
          }
        }
        if (high || low) replace(at, 6, Replacement);
        at += 6;
      }
      ++at;  // the closing quote
    } else if (c == '-' || IsDigit(c)) {
      const size_t length = NumberLength(view.substr(at));
      if (length > 0 && BeyondDouble(view.substr(at, length)))
        replace(c == '-' ? at + 1 : at, c == '-' ? length - 1 : length, Largest);
      at += std::max<size_t>(length, 1);
    } else {
      ++at;
    }
  }
  if (copied == 0) return text;
  mended.append(text, copied);
  return mended;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Cuts toward zero and saturates at the int64 limits; NaN gives 0.
int64_t ClampToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; every double below it and at or above -2^63 converts safely.
  constexpr double Limit = 9223372036854775808.0;
  if (value >= Limit) return std::numeric_limits<int64_t>::max();
  if (value < -Limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

bool ParseJson(std::string_view bytes, JsonValue* out) {
  *out = JsonValue{};
  // nlohmann/json skips a byte-order mark silently, and a zero byte can stand nowhere in a JSON
  // text (DecodeUtf8 would stop there and hide what follows).
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::string text = MendOutOfRangeTokens(DecodeUtf8(bytes));
  JsonValue root;
  TreeBuilder builder(&root);
  // Strict: only JSON white space may follow the root value.
  if (!nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) {
    return false;
  }
  *out = std::move(root);
  return true;
}

bool ReadJsonFile(const std::string& path, JsonValue* out) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, JsonMaxFileBytes)) {
    *out = JsonValue{};
    return false;
  }
  return ParseJson(bytes, out);
}

const JsonValue* FindMember(const JsonValue& object, std::string_view name) {
  if (object.type != JsonType::Object) return nullptr;
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (EqualsIgnoringAsciiCase(it->first, name)) return &it->second;
  }
  return nullptr;
}

void ClearRecord(std::span<const RecordField> fields) {
  for (const RecordField& field : fields) {
    if (field.integer) *field.integer = 0;
    if (field.text) field.text->clear();
    ClearRecord(field.nested);
  }
}

void FillRecord(const JsonValue* value, std::span<const RecordField> fields) {
  ClearRecord(fields);
  if (!value || value->type != JsonType::Object) return;
  for (const RecordField& field : fields) {
    const JsonValue* member = FindMember(*value, field.name);
    if (!member) continue;
    if (field.integer) {
      switch (member->type) {
        case JsonType::Integer:
          *field.integer = member->integer;
          break;
        case JsonType::Float:
          *field.integer = ClampToInt64(member->number);
          break;
        case JsonType::Boolean:
          *field.integer = member->boolean ? 1 : 0;
          break;
        default:
          break;
      }
    } else if (field.text) {
      if (member->type == JsonType::String) *field.text = member->text;
    } else if (member->type == JsonType::Object) {
      FillRecord(member, field.nested);
    }
  }
}

std::string JsonQuoted(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : DecodeUtf8KeepingZeros(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(Hex[(c >> 4) & 0x0F]);
          out.push_back(Hex[c & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}
