// Runs a piece of a test in a child process, for tests that kill, fork or change what the process
// may do.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// A child process and the reading end of the pipe it reports through.
struct ReportingChild {
  pid_t pid = -1;  // -1: no child
  int report = -1;
};

// Starts `body` in a child process, handing it the pipe's writing end; the child ends when the body
// returns. For tests that read its reports as it runs, or kill it.
inline ReportingChild StartReportingChild(const std::function<void(int report)>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(channel[0]);
    close(channel[1]);
    return {};
  }
  if (pid == 0) {
    close(channel[0]);
    body(channel[1]);
    _exit(0);
  }
  close(channel[1]);
  return {pid, channel[0]};
}

// Runs `body` in a child process and returns what it reports ("" when it found nothing broken).
// A child that dies, or hangs for longer than `seconds`, is reported as such.
inline std::string InChild(const std::function<std::string()>& body, unsigned seconds = 20) {
  const ReportingChild child = StartReportingChild([&](int report) {
    alarm(seconds);
    const std::string result = body();
    if (write(report, result.data(), result.size()) < 0) _exit(3);
  });
  if (child.pid < 0) return "no child";
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = read(child.report, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(buffer, static_cast<size_t>(n));
  }
  close(child.report);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended abnormally (status " + std::to_string(status) + ")";
  return result;
}
