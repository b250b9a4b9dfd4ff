// Comma-separated values (RFC 4180).
#include "base/csv.h"

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    // A quote in the text is written twice: a"b comes out as "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string CsvRecord(std::initializer_list<std::string_view> fields) {
  std::string record;
  bool first = true;
  for (const std::string_view field : fields) {
    // A flag rather than record.empty(), which would lose the comma after an empty first field: ""
    // and "a" give ,a here.
    if (!first) record += ',';
    first = false;
    record += CsvField(field);
  }
  record += "\r\n";
  return record;
}
