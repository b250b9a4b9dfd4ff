// Runs the real start-up and main loop and measures how long the GUI thread is kept busy at a
// time: the main loop's poll function is wrapped, and every stretch between the return of one
// poll and the start of the next is time in which the window could not answer. Each stretch is
// put down to the poll tick under way (from one tick's start to the next one's); the poll
// timer's handler is wrapped only to see when each tick starts.
//
// It uses nothing but the program's start-up, its poll-timer handler and the main loop, so that
// it builds against earlier designs of the program too, to compare them.
//
// Usage: stall_driver TICKS
// Prints one line per tick, after TICKS ticks (the first one, cold, included):
//   <tick start, s after the first>  <longest busy stretch, ms>  <busy in all, ms>
//   <the GUI thread's CPU time in its longest stretch, ms>
// A stretch's wall time includes time in which the system ran other work instead; its CPU time
// is the thread's own.
#include <glib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "app/tracker.h"
#include "ids/ids.h"
#include "toolkit/events.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tick {
  Clock::time_point start;
  double longest_ms = 0;
  double busy_ms = 0;
  double longest_cpu_ms = 0;  // the thread's CPU time in the longest stretch
};

std::vector<Tick> Ticks;
GPollFunc LoopPoll = nullptr;
Clock::time_point PollReturned;
double CpuAtReturn = 0;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Busy(Clock::time_point to, double cpu_ms) {
  if (Ticks.empty()) return;  // start-up
  const double ms = std::chrono::duration<double, std::milli>(to - PollReturned).count();
  Tick& tick = Ticks.back();
  if (ms > tick.longest_ms) {
    tick.longest_ms = ms;
    tick.longest_cpu_ms = cpu_ms - CpuAtReturn;
  }
  tick.busy_ms += ms;
}

gint WatchedPoll(GPollFD* fds, guint count, gint timeout) {
  Busy(Clock::now(), ThreadCpuMs());
  const gint ready = LoopPoll(fds, count, timeout);
  PollReturned = Clock::now();
  CpuAtReturn = ThreadCpuMs();
  return ready;
}

// A new tick: what the thread did so far in this stretch belongs to the one before.
void TimedPollTimer() {
  const Clock::time_point now = Clock::now();
  const double cpu_ms = ThreadCpuMs();
  Busy(now, cpu_ms);
  PollReturned = now;
  CpuAtReturn = cpu_ms;
  Ticks.push_back({now});
  OnPollTimer();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t ticks = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 0;
  if (ticks == 0 || !StartProgram()) {
    std::fputs("usage: stall_driver TICKS (with a display)\n", stderr);
    return 2;
  }
  InitResources();
  if (!CreateMainWindow()) return 1;
  StartMainWindow();
  BindTimerEvent(TimedPollTimer, MainWindow, PollTimer);
  LoopPoll = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, WatchedPoll);
  PollReturned = Clock::now();
  CpuAtReturn = ThreadCpuMs();
  // One tick more than asked: the last one counted ends where the next begins.
  while (Ticks.size() <= ticks) WaitEvent(-1);
  for (size_t i = 0; i < ticks; ++i)
    std::printf("%.3f\t%.3f\t%.3f\t%.3f\n",
                std::chrono::duration<double>(Ticks[i].start - Ticks[0].start).count(),
                Ticks[i].longest_ms, Ticks[i].busy_ms, Ticks[i].longest_cpu_ms);
  std::fflush(stdout);
  // The player itself ends only through its close button; here the process just stops.
  std::_Exit(0);
}
