// Real pointer input with timing, for the end-to-end tests: moves and presses through the X
// server's test extension (the same path as xdotool), then watches the screen or a process and
// prints how many milliseconds passed until the expected effect.
//
//   input_probe hover X Y PX PY RRGGBB TIMEOUT_MS
//       moves the pointer to X, Y (screen pixels), then reads the screen's pixel at PX, PY until
//       it has the colour RRGGBB; prints the milliseconds from the move to the first reading of
//       that colour. Exits 2 when the pixel has that colour already before the move.
//   input_probe press X Y PID TIMEOUT_MS
//       moves the pointer to X, Y, waits 300 ms, presses the left button and waits for process
//       PID to end; prints the milliseconds from the press to its end. The button is released
//       afterwards.
// Exits 1 (printing "timeout") when the effect did not come within TIMEOUT_MS.
//   input_probe grab X Y WIDTH HEIGHT
//       writes the screen's pixels in that rectangle to standard output, 8-bit RGB row by row:
//       a screenshot of a few rows in a few milliseconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

unsigned long ScreenPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

void MovePointer(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

int Hover(Display* display, int x, int y, int px, int py, unsigned long rgb, int timeout_ms) {
  if (ScreenPixel(display, px, py) == rgb) {
    std::puts("already");
    return 2;
  }
  // Timed from before the move: the program may answer before the server confirms it.
  const Clock::time_point moved = Clock::now();
  MovePointer(display, x, y);
  while (MillisecondsSince(moved) < timeout_ms) {
    if (ScreenPixel(display, px, py) == rgb) {
      std::printf("%.1f\n", MillisecondsSince(moved));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::puts("timeout");
  return 1;
}

int Press(Display* display, int x, int y, pid_t pid, int timeout_ms) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) {
    std::perror("pidfd_open");
    return 3;
  }
  MovePointer(display, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point pressed = Clock::now();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  pollfd ended = {process, POLLIN, 0};
  const bool done = poll(&ended, 1, timeout_ms) == 1;
  const double elapsed = MillisecondsSince(pressed);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  close(process);
  if (!done) {
    std::puts("timeout");
    return 1;
  }
  std::printf("%.1f\n", elapsed);
  return 0;
}

int Grab(Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  std::string rgb;
  rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      rgb.push_back(static_cast<char>((pixel >> 16) & 0xff));
      rgb.push_back(static_cast<char>((pixel >> 8) & 0xff));
      rgb.push_back(static_cast<char>(pixel & 0xff));
    }
  }
  XDestroyImage(image);
  return std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  Display* display = XOpenDisplay(nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (display == nullptr ||
      !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fputs("input_probe: no display with the XTEST extension\n", stderr);
    return 3;
  }
  int status = 3;
  if (command == "hover" && argc == 8) {
    status = Hover(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                   std::atoi(argv[5]), std::strtoul(argv[6], nullptr, 16), std::atoi(argv[7]));
  } else if (command == "press" && argc == 6) {
    status = Press(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                   std::atoi(argv[5]));
  } else if (command == "grab" && argc == 6) {
    status = Grab(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                  std::atoi(argv[5]));
  } else {
    std::fputs(
        "usage: input_probe hover X Y PX PY RRGGBB TIMEOUT_MS | press X Y PID TIMEOUT_MS | "
        "grab X Y WIDTH HEIGHT\n",
        stderr);
  }
  XCloseDisplay(display);
  return status;
}
