// The listener's language: the locale of the environment (LANG, LC_ALL, LANGUAGE) for the
// program's texts, with the numbers still written and read as C writes them (the program's files
// and the page's scripts take them so), and the catalogue of the program's text domain.
//
// Implements: setlocale for everything but LC_NUMERIC, the domain bound in UTF-8 to the folder
// ORMELUND_LOCALEDIR names (a build tree's, for tools/run.sh and the tests) or else the installed
// one, found from the program's own folder, and the toolkit kept from setting the locale again
// at its start.
// Leaves out: changing the language while the program runs.
#pragma once

#include <string>

// Call it first in main, before the toolkit starts. `installed_folder` is relative to the folder
// of the program's executable file.
void StartLanguage(const std::string& domain, const std::string& installed_folder);
