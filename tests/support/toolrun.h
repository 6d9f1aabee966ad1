// Outside tools of the tests (assemblers, linkers, object dumpers, qemu),
// started with an argument vector and no shell in between, so that no
// file name is ever read as shell syntax.  A run gives the exit status and
// what the tool wrote.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace zrk::testsupport {

struct toolrun {
  int status = -1;     // exit status; 128 + the signal when one ended it; -1 when it did not start
  std::string output;  // standard output, and standard error unless kept apart
  std::string errors;  // standard error when kept apart
};

// Whether a run keeps the tool's standard error apart from its output
// (needed when the output is data, a program's bytes).
enum class toolerrors { merged, apart };

// The full name of the tool found on PATH, empty when there is none.
inline std::string find_tool(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* env = std::getenv("PATH");
  const std::string dirs = env ? env : "/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string dir = to == from ? "." : dirs.substr(from, to - from);
    const std::string p = dir + "/" + name;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0) return p;
    from = to + 1;
  }
  return {};
}

inline bool have_tool(const std::string& name) { return !find_tool(name).empty(); }

// Runs argv[0], looked up on PATH, with the other elements as its
// arguments, and waits for it.
inline toolrun run_tool(const std::vector<std::string>& argv, toolerrors errs = toolerrors::merged) {
  toolrun r;
  if (argv.empty()) return r;
  const bool apart = errs == toolerrors::apart;
  // Close-on-exec pipes: the child keeps only the copies made on 1 and 2.
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  if (apart && ::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, apart ? err[1] : out[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (apart) ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    if (apart) ::close(err[0]);
    return r;
  }
  // Both pipes are drained together so that a tool filling one of them
  // never waits on the test.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {apart ? err[0] : -1, POLLIN, 0}};
  std::string* into[2] = {&r.output, &r.errors};
  int open = apart ? 2 : 1;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
  return r;
}

}  // namespace zrk::testsupport
