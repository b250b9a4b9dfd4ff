// The program's own texts in the listener's language: gettext's catalogue of the program's text
// domain, which desktop/language.h binds at start. Texts that must read the same in every
// locale (the panel's row labels, the window's title, the start-up failure box) do not go
// through it. A program that never binds the domain (the tests) speaks English.
#pragma once

#include <libintl.h>

#include <cstdio>
#include <string>

// A text of the program's own, translated; N_ marks one translated later (kept in a table);
// ngettext picks the form that fits a count.
#define _(text) gettext(text)
#define N_(text) text

// A translated pattern with the numbers or texts printf would put into it.
template <typename... Values>
std::string Formatted(const char* pattern, Values... values) {
  const int size = std::snprintf(nullptr, 0, pattern, values...);
  if (size <= 0) return "";
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, values...);
  text.resize(static_cast<size_t>(size));
  return text;
}
