/*
 * Brings up the toolkit and the network around the session bus, and takes them down again before
 * the process ends. When StartToolkit fails, PlatformStart returns before InitNetworking has run.
 */
#include "app/start_up.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "desktop/session_bus.h"
#include "desktop/sound_server.h"
#include "net/net.h"
#include "toolkit/toolkit.h"

bool PlatformStart(const ProgramNames& names) {
  PrepareToolkit(names);
  ReserveSessionBus();
  if (!StartToolkit(names)) return false;
  InitNetworking();
  return true;
}

void CloseAllWindows() {
  // First what would still run for the windows: timer ticks, posted events, transfers.
  StopTimersAndPostedEvents();
  AbandonDownloads();
  DestroyToolkitObjects();
}

[[noreturn]] void PlatformCloseDown() {
  CloseAllWindows();
  CloseNetworking();
  StopWatchingSoundServer();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // exit runs the static objects' destructors, but not those of locals in the calling functions.
  exit(0);
}
