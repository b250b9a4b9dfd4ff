// One process of the program per desktop session: a GApplication under the program's application
// id on the program's session bus connection (session_bus.h), served from the program's own loop
// over GLib's main context (no GtkApplication, no g_application_run).
//
// Implements: the first start holds the id and answers the later ones; a later start asks the
// first to show itself (carrying the launcher's startup notification id, which the first one then
// completes) or to run one of its actions, and ends; actions without parameters or state, which
// `gapplication action ID NAME` and the desktop's launchers run too.
// Leaves out: files and command lines handed over (a later start's arguments are its own), and
// starts by the bus itself (D-Bus activation): a desktop entry starts the program by its command.
#pragma once

#include <string>
#include <vector>

// Called on the GUI thread.
using InstanceHandler = void (*)();

struct InstanceAction {
  const char* name;  // a GAction name: letters, digits, '-' and '.'
  InstanceHandler handler;
};

// Registers this process under `app_id` with its `actions` and `present`, which runs when a later
// start asks this one to show itself. When another process holds the id already, that one is asked
// instead (for the action named `ask`, or to show itself when `ask` is empty) and true is
// returned: this start has nothing more to do, and may end at once (what it asked is on its way).
// False when this process holds the id, and when there is no session bus or the bus refuses: then
// every start runs alone. Call it once, before the toolkit starts.
bool ClaimInstance(const std::string& app_id, const std::vector<InstanceAction>& actions,
                   InstanceHandler present, const std::string& ask);
