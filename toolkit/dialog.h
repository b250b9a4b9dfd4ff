// The modal message box, over GtkMessageDialog. Only the error box the program needs: no
// questions, no other buttons.
#pragma once

#include <string>

// A modal box with the error icon and an OK button; returns when the user answered it.
void ShowErrorBox(const std::string& title, const std::string& text);
