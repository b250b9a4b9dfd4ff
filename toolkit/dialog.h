// The program's dialogs with the listener and the desktop: the modal message box, the save dialog
// (GTK's native file chooser, which is the desktop portal's where there is one) and an address
// handed to the desktop's default application for it (the web browser for https).
//
// Leaves out: open dialogs, filters, choices of folders, other message types.
#pragma once

#include <string>

// A modal box with the error icon and an OK button; returns when the user answered it.
void ShowErrorBox(const std::string& title, const std::string& text);

// handler(path): the listener chose where to save (a full path), or cancelled ("").
using SaveFileHandler = void (*)(const std::string& path);
// Shows the save dialog for window `window`, modal, with the name `name` proposed; returns at once
// and hands the answer to the handler later. A second call while one is open brings it forward.
void AskWhereToSave(int window, const std::string& title, const std::string& name,
                    SaveFileHandler handler);

// Opens `uri` in the desktop's default application for its scheme, over window `window`. False
// when none could be started.
bool OpenUri(int window, const std::string& uri);
