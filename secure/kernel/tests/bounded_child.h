// Runs a call that might never return (a loop over an address range that
// wraps) in a child process with a time bound: the child's alarm ends it, so
// a hang fails the test in seconds instead of holding the suite until CTest's
// time-out. The body returns the words the test checks; they come back
// through a pipe. A crash (an AddressSanitizer report, a wild write) ends
// the child too and fails the same way.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bounded {

struct outcome {
  bool returned = false;  // the body returned within the bound
  std::string how;        // otherwise: how the child ended
  std::vector<uint64_t> words;
};

template <typename F>
outcome run(F body, unsigned seconds = 10) {
  outcome o;
  int fds[2];
  if (pipe(fds) != 0) {
    o.how = "no pipe";
    return o;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    o.how = "no child";
    return o;
  }
  if (pid == 0) {
    close(fds[0]);
    alarm(seconds);
    const std::vector<uint64_t> words = body();
    const uint64_t n = words.size();
    bool ok = write(fds[1], &n, sizeof(n)) == static_cast<ssize_t>(sizeof(n));
    const ssize_t bytes = static_cast<ssize_t>(n * sizeof(uint64_t));
    if (ok && n != 0) ok = write(fds[1], words.data(), static_cast<size_t>(bytes)) == bytes;
    close(fds[1]);
    std::_Exit(ok ? 0 : 3);
  }
  close(fds[1]);
  std::vector<uint8_t> got;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t r = read(fds[0], chunk, sizeof(chunk));
    if (r <= 0) break;
    got.insert(got.end(), chunk, chunk + r);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    o.how = WTERMSIG(status) == SIGALRM ? "did not return within " + std::to_string(seconds) + " s"
                                        : "ended by signal " + std::to_string(WTERMSIG(status));
    return o;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    o.how = "exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return o;
  }
  uint64_t n = 0;
  if (got.size() < sizeof(n)) {
    o.how = "no answer";
    return o;
  }
  std::memcpy(&n, got.data(), sizeof(n));
  if (got.size() != sizeof(n) + n * sizeof(uint64_t)) {
    o.how = "short answer";
    return o;
  }
  o.words.resize(n);
  if (n != 0) std::memcpy(o.words.data(), got.data() + sizeof(n), n * sizeof(uint64_t));
  o.returned = true;
  return o;
}

}  // namespace bounded
