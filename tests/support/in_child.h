// Runs a piece of a test in a child process, for tests that kill, fork or change what the process
// may do.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// Runs `body` in a child process and returns what it reports ("" when it found nothing broken).
// A child that dies, or hangs for longer than `seconds`, is reported as such.
inline std::string InChild(const std::function<std::string()>& body, unsigned seconds = 20) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(channel[0]);
    alarm(seconds);
    const std::string result = body();
    if (write(channel[1], result.data(), result.size()) < 0) _exit(3);
    _exit(0);
  }
  close(channel[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended abnormally (status " + std::to_string(status) + ")";
  return result;
}
