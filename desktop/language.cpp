// The listener's language, over glibc's locales and gettext.
#include "desktop/language.h"

#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>

// Sets the locale from the environment, then points gettext at the catalogue folder, taken from
// the variable or found beside the executable, and makes the domain the default.
void StartLanguage(const std::string& domain, const std::string& installed_folder) {
  std::setlocale(LC_ALL, "");
  // Must follow the LC_ALL call, which would otherwise set the number format again.
  std::setlocale(LC_NUMERIC, "C");
  // GTK would set the whole locale again, numbers too.
  gtk_disable_setlocale();
  std::string folder;
  if (const char* given = std::getenv("ORMELUND_LOCALEDIR"); given && *given) {
    folder = given;
  } else if (gchar* program = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* program_folder = g_path_get_dirname(program);
    gchar* found = g_build_filename(program_folder, installed_folder.c_str(), nullptr);
    folder = found;
    g_free(found);
    g_free(program_folder);
    g_free(program);
  }
  // Without a folder, gettext keeps its default one for the domain.
  if (!folder.empty()) bindtextdomain(domain.c_str(), folder.c_str());
  bind_textdomain_codeset(domain.c_str(), "UTF-8");
  textdomain(domain.c_str());
}
