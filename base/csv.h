// Comma-separated values as RFC 4180 writes them: fields that hold a comma, a quote, a carriage
// return or a line feed between quotes, with each quote doubled; every record ended by CR LF. The
// texts go out as they are (UTF-8 in, UTF-8 out); reading CSV is left out.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// One field, quoted where it needs to be.
std::string CsvField(std::string_view text);
// One record: the fields joined by commas, with its CR LF.
std::string CsvRecord(std::initializer_list<std::string_view> fields);
