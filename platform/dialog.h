// The modal message box.
#pragma once

#include <string>

// A modal box with the error icon and an OK button; returns when the user answered it.
void ShowErrorBox(const std::string& title, const std::string& text);
