// The settings record, the data folder and the preferences file.
#include "store/preferences.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"

AppData AppSettings;

namespace {

constexpr std::string_view PreferencesFileName = "preferences.json";
constexpr int64_t FixedWindowW = 730;
constexpr int64_t FixedWindowH = 195;
constexpr std::string_view StationId = "ormelund-radio";

std::string PreferencesPath() {
  return AppSettings.Preferences + std::string(PreferencesFileName);
}

// The user's config folder + "qmr/Ormelund-Radio/" (relative when the config folder is unknown).
std::string DefaultDataFolder() {
  return UserConfigFolder() + std::string(ProgramFolderName);
}

}  // namespace

void SetUpDataFolder() {
  AppSettings.Preferences = DefaultDataFolder();
  CreateFolderPath(AppSettings.Preferences, -1);
}

bool LoadPreferences() {
  const std::array<RecordField, 6> fields = {{
      {.name = "WindowX", .integer = &AppSettings.WindowX},
      {.name = "WindowY", .integer = &AppSettings.WindowY},
      {.name = "WindowW", .integer = &AppSettings.WindowW},
      {.name = "WindowH", .integer = &AppSettings.WindowH},
      {.name = "Preferences", .text = &AppSettings.Preferences},
      {.name = "MainStation", .text = &AppSettings.MainStation},
  }};

  JsonValue document;
  const bool read = ReadJsonFile(PreferencesPath(), &document);
  if (read) {
    FillRecord(&document, fields);
  } else {
    AppSettings.WindowX = 0;
    AppSettings.WindowY = 0;
  }
  AppSettings.WindowW = FixedWindowW;
  AppSettings.WindowH = FixedWindowH;
  AppSettings.MainStation = StationId;
  return read;
}

std::string FormatPreferences(const AppData& data) {
  struct Member {
    std::string_view name;
    std::string value;
  };
  const std::array<Member, 6> members = {{
      {"WindowW", std::to_string(data.WindowW)},
      {"WindowX", std::to_string(data.WindowX)},
      {"WindowY", std::to_string(data.WindowY)},
      {"Preferences", JsonQuoted(data.Preferences)},
      {"MainStation", JsonQuoted(data.MainStation)},
      {"WindowH", std::to_string(data.WindowH)},
  }};
  size_t longest = 0;
  for (const Member& m : members) longest = std::max(longest, m.name.size());

  std::string text = "{\r\n";
  for (size_t i = 0; i < members.size(); ++i) {
    text += "  \"";
    text += members[i].name;
    text += '"';
    text.append(longest - members[i].name.size(), ' ');
    text += ": ";
    text += members[i].value;
    text += i + 1 < members.size() ? ",\r\n" : "\r\n";
  }
  text += "}";
  return text;
}

bool SavePreferences() {
  // A folder read from the file that is empty, relative (to whatever the current folder is) or
  // gone would take the save where the next start never looks: it goes to the data folder, made
  // again if need be, and the file names that folder.
  if (!AppSettings.Preferences.starts_with('/') || !IsFolder(AppSettings.Preferences)) {
    AppSettings.Preferences = DefaultDataFolder();
    CreateFolderPath(AppSettings.Preferences, -1);
  }
  return WriteFileAtomically(PreferencesPath(), FormatPreferences(AppSettings));
}
