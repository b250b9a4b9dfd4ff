// A library preloaded into a program with a GLib main loop on its first thread (the player,
// bare_page): counts that thread's wake-ups by what woke it and by what the loop then ran.
//
// A wake-up is a poll() of the first thread that slept and came back: its time-out ran out (a
// timer was due) or a descriptor became ready (the X server, a socket of a request, the sound
// server, the eventfd through which another thread wakes the loop...). Each wake-up is put down
// to its reason, and to every source the loop dispatched before its next poll: GLib's timeouts,
// idles and descriptor watches added from outside GLib itself get a trampoline that names their
// callback, and sources attached from outside GLib (GDK's event source, libpulse's, GIO's
// idles...) a dispatch that names the source (its name, else its callback or dispatch
// function). Names are "library+0xOFFSET" where no exported symbol starts there (the bench
// script resolves the program's own with addr2line).
//
// WAKE_COUNT_FILE: where the counts go (each process that has the library writes
// WAKE_COUNT_FILE.<pid>), written once when the window ends (nothing without it);
// WAKE_COUNT_FROM / WAKE_COUNT_FOR: the window, seconds after the library was loaded (10, 40).
// The X events read meanwhile are counted by type too (as reasons indented under the others).
// Lines: "program NAME", "window SECONDS", "wakeups N", "reason LABEL N", "source LABEL WAKEUPS
// DISPATCHES".
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <glib-unix.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

struct Count {
  long wakeups = 0;     // wake-ups in which it ran
  long dispatches = 0;  // times it ran inside the window
  long last_wake = -1;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

const double LoadedAt = Now();
double From = 10, Until = 50;
bool Written = false;
long Wakeups = 0;
long WakeId = 0;      // the wake-up under way on the first thread (0: none counted yet)
int LoopWakeFd = -1;  // the main context's own eventfd: the first one its first poll waits on
// Touched on the first thread only.
std::map<std::string, long>* Reasons = nullptr;
std::map<std::string, Count>* Sources = nullptr;

bool OnFirstThread() {
  return syscall(SYS_gettid) == getpid();
}

bool Inside(double now) {
  return now >= From && now < Until;
}

// A function's name: its exported symbol when one starts exactly there, else library+offset.
std::string NameOf(const void* function) {
  Dl_info info{};
  if (!function || !dladdr(function, &info) || !info.dli_fname) return "?";
  if (info.dli_sname && info.dli_saddr == function) return info.dli_sname;
  const char* file = std::strrchr(info.dli_fname, '/');
  char text[512];
  std::snprintf(text, sizeof text, "%s+0x%lx", file ? file + 1 : info.dli_fname,
                static_cast<unsigned long>(static_cast<const char*>(function) -
                                           static_cast<const char*>(info.dli_fbase)));
  return text;
}

void Ran(const std::string& label) {
  if (!OnFirstThread() || !Sources || !Inside(Now() - LoadedAt)) return;
  Count& count = (*Sources)[label];
  ++count.dispatches;
  if (WakeId > 0 && count.last_wake != WakeId) {
    count.last_wake = WakeId;
    ++count.wakeups;
  }
}

std::string SourceLabel(GSource* source, const void* function) {
  const char* name = source ? g_source_get_name(source) : nullptr;
  return name && *name ? std::string(name) : NameOf(function);
}

// What a ready descriptor is.
std::string DescriptorKind(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "fd ?";
  if (S_ISSOCK(st.st_mode)) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
      if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
        const int port =
            ntohs(peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&peer)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
        return "tcp socket to port " + std::to_string(port);
      }
      if (peer.ss_family == AF_UNIX) {
        const sockaddr_un* unix_peer = reinterpret_cast<sockaddr_un*>(&peer);
        const size_t length =
            size > offsetof(sockaddr_un, sun_path) ? size - offsetof(sockaddr_un, sun_path) : 0;
        std::string path(unix_peer->sun_path, length);
        if (!path.empty() && path[0] == '\0') path[0] = '@';
        while (!path.empty() && path.back() == '\0') path.pop_back();
        if (path.find("X11-unix") != std::string::npos) return "X server socket";
        if (path.find("pulse") != std::string::npos || path.find("native") != std::string::npos)
          return "sound server socket";
        if (path.find("bus") != std::string::npos) return "bus socket " + path;
        return path.empty() ? "unix socket pair (the web engine's messages)"
                            : "unix socket " + path;
      }
    }
    return "socket";
  }
  char link[256] = {};
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (readlink(proc.c_str(), link, sizeof link - 1) > 0) {
    if (std::strstr(link, "eventfd"))
      return fd == LoopWakeFd ? "the loop's eventfd (another thread woke it)"
                              : "eventfd (a library's own: the sound server's shared ring...)";
    if (std::strstr(link, "timerfd")) return "timerfd";
    if (std::strstr(link, "pipe")) return "pipe";
    return link;
  }
  return "fd";
}

void WriteReport() {
  Written = true;
  const char* path = std::getenv("WAKE_COUNT_FILE");
  if (!path) return;
  // The web engine's processes inherit the preload: each process writes a file of its own.
  FILE* file = std::fopen((std::string(path) + "." + std::to_string(getpid())).c_str(), "w");
  if (!file) return;
  char name[64] = {};
  if (FILE* comm = std::fopen("/proc/self/comm", "r")) {
    if (!std::fgets(name, sizeof name, comm)) name[0] = '\0';
    std::fclose(comm);
  }
  std::fprintf(file, "program %swindow %.3f\nwakeups %ld\n", name, Until - From, Wakeups);
  for (const auto& [label, count] : *Reasons)
    std::fprintf(file, "reason\t%s\t%ld\n", label.c_str(), count);
  for (const auto& [label, count] : *Sources)
    std::fprintf(file, "source\t%s\t%ld\t%ld\n", label.c_str(), count.wakeups, count.dispatches);
  std::fclose(file);
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// --- callbacks of the sources that the program and its libraries add --------------------------

struct Wrapped {
  void* function;
  gpointer data;
  GDestroyNotify notify;
};

void Unwrap(gpointer pointer) {
  auto* wrapped = static_cast<Wrapped*>(pointer);
  if (wrapped->notify) wrapped->notify(wrapped->data);
  delete wrapped;
}

gboolean OnSource(gpointer pointer) {
  auto* wrapped = static_cast<Wrapped*>(pointer);
  Ran(SourceLabel(g_main_current_source(), wrapped->function));
  return reinterpret_cast<GSourceFunc>(wrapped->function)(wrapped->data);
}

gboolean OnFd(gint fd, GIOCondition condition, gpointer pointer) {
  auto* wrapped = static_cast<Wrapped*>(pointer);
  Ran(SourceLabel(g_main_current_source(), wrapped->function));
  return reinterpret_cast<GUnixFDSourceFunc>(wrapped->function)(fd, condition, wrapped->data);
}

gboolean OnWatch(GIOChannel* channel, GIOCondition condition, gpointer pointer) {
  auto* wrapped = static_cast<Wrapped*>(pointer);
  Ran(SourceLabel(g_main_current_source(), wrapped->function));
  return reinterpret_cast<GIOFunc>(wrapped->function)(channel, condition, wrapped->data);
}

Wrapped* Wrap(void* function, gpointer data, GDestroyNotify notify) {
  return new Wrapped{function, data, notify};
}

// --- sources attached from outside GLib ---------------------------------------------------------

struct Funcs {
  GSourceFuncs funcs;  // first: the source's funcs pointer points here
  const GSourceFuncs* original;
};

gboolean OnDispatch(GSource* source, GSourceFunc callback, gpointer data) {
  auto* funcs = reinterpret_cast<const Funcs*>(source->source_funcs);
  Ran(SourceLabel(source, callback ? reinterpret_cast<void*>(callback)
                                   : reinterpret_cast<void*>(funcs->original->dispatch)));
  return funcs->original->dispatch(source, callback, data);
}

}  // namespace

extern "C" {

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static auto real = Real<int (*)(struct pollfd*, nfds_t, int)>("poll");
  if (!OnFirstThread()) return real(fds, count, timeout);
  if (!Sources) {
    Reasons = new std::map<std::string, long>;
    Sources = new std::map<std::string, Count>;
    if (const char* from = std::getenv("WAKE_COUNT_FROM")) From = std::atof(from);
    const char* span = std::getenv("WAKE_COUNT_FOR");
    Until = From + (span ? std::atof(span) : 40);
    char link[256] = {};
    for (nfds_t i = 0; i < count && LoopWakeFd < 0; ++i) {
      const std::string proc = "/proc/self/fd/" + std::to_string(fds[i].fd);
      if (readlink(proc.c_str(), link, sizeof link - 1) > 0 && std::strstr(link, "eventfd"))
        LoopWakeFd = fds[i].fd;
    }
  }
  const double before = Now();
  const int ready = real(fds, count, timeout);
  const double after = Now();
  // Slept: waited for its time-out, or came back later than an answer that was waiting would.
  const bool slept = timeout != 0 && (ready == 0 || after - before > 50e-6);
  const double at = after - LoadedAt;
  if (at >= Until && !Written) WriteReport();
  if (!Inside(at) || !slept) return ready;
  ++Wakeups;
  ++WakeId;
  if (ready == 0) {
    ++(*Reasons)["time-out (a timer was due)"];
  } else if (ready > 0) {
    for (nfds_t i = 0; i < count; ++i)
      if (fds[i].revents) ++(*Reasons)[DescriptorKind(fds[i].fd)];
  }
  return ready;
}

// The X events the toolkit takes from the connection, by type (GDK reads them with XNextEvent).
int XNextEvent(Display* display, XEvent* event) {
  static auto real = Real<int (*)(Display*, XEvent*)>("XNextEvent");
  const int result = real(display, event);
  if (OnFirstThread() && Reasons && Inside(Now() - LoadedAt))
    ++(*Reasons)["  X event of type " + std::to_string(event->type)];
  return result;
}

guint g_timeout_add_full(gint priority, guint interval, GSourceFunc function, gpointer data,
                         GDestroyNotify notify) {
  static auto real =
      Real<guint (*)(gint, guint, GSourceFunc, gpointer, GDestroyNotify)>("g_timeout_add_full");
  return real(priority, interval, OnSource, Wrap(reinterpret_cast<void*>(function), data, notify),
              Unwrap);
}

guint g_timeout_add(guint interval, GSourceFunc function, gpointer data) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, interval, function, data, nullptr);
}

guint g_timeout_add_seconds_full(gint priority, guint interval, GSourceFunc function, gpointer data,
                                 GDestroyNotify notify) {
  static auto real = Real<guint (*)(gint, guint, GSourceFunc, gpointer, GDestroyNotify)>(
      "g_timeout_add_seconds_full");
  return real(priority, interval, OnSource, Wrap(reinterpret_cast<void*>(function), data, notify),
              Unwrap);
}

guint g_timeout_add_seconds(guint interval, GSourceFunc function, gpointer data) {
  return g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, interval, function, data, nullptr);
}

guint g_idle_add_full(gint priority, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  static auto real =
      Real<guint (*)(gint, GSourceFunc, gpointer, GDestroyNotify)>("g_idle_add_full");
  return real(priority, OnSource, Wrap(reinterpret_cast<void*>(function), data, notify), Unwrap);
}

guint g_idle_add(GSourceFunc function, gpointer data) {
  return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, function, data, nullptr);
}

guint g_unix_fd_add_full(gint priority, gint fd, GIOCondition condition, GUnixFDSourceFunc function,
                         gpointer data, GDestroyNotify notify) {
  static auto real =
      Real<guint (*)(gint, gint, GIOCondition, GUnixFDSourceFunc, gpointer, GDestroyNotify)>(
          "g_unix_fd_add_full");
  return real(priority, fd, condition, OnFd, Wrap(reinterpret_cast<void*>(function), data, notify),
              Unwrap);
}

guint g_unix_fd_add(gint fd, GIOCondition condition, GUnixFDSourceFunc function, gpointer data) {
  return g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, condition, function, data, nullptr);
}

guint g_io_add_watch_full(GIOChannel* channel, gint priority, GIOCondition condition,
                          GIOFunc function, gpointer data, GDestroyNotify notify) {
  static auto real =
      Real<guint (*)(GIOChannel*, gint, GIOCondition, GIOFunc, gpointer, GDestroyNotify)>(
          "g_io_add_watch_full");
  return real(channel, priority, condition, OnWatch,
              Wrap(reinterpret_cast<void*>(function), data, notify), Unwrap);
}

guint g_io_add_watch(GIOChannel* channel, GIOCondition condition, GIOFunc function, gpointer data) {
  return g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, condition, function, data, nullptr);
}

guint g_source_attach(GSource* source, GMainContext* context) {
  static auto real = Real<guint (*)(GSource*, GMainContext*)>("g_source_attach");
  if (source && source->source_funcs && source->source_funcs->dispatch &&
      source->source_funcs->dispatch != OnDispatch) {
    auto* funcs = new Funcs{*source->source_funcs, source->source_funcs};
    funcs->funcs.dispatch = OnDispatch;
    source->source_funcs = &funcs->funcs;  // never freed: a few per run
  }
  return real(source, context);
}

}  // extern "C"
