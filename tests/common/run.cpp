/*
 * Starts a program with pipes on its standard streams, then feeds and drains them in one poll loop
 * before collecting the exit status. Both directions share the loop because a program blocked on a
 * full output pipe would stop reading its keys. The small functions below prepare such a run or
 * help to check its output.
 */
#include "common/run.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

run_result run_program(const std::string& path, const std::vector<std::string>& args,
                       const run_options& options) {
  int in[2], out[2], err[2];
  // O_CLOEXEC closes the spare ends at exec. Otherwise the program would hold the write end of its
  // own input and never see it end; the copies dup2 makes stay open.
  must(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe");
  if (options.close_stdout_pipe) {
    ::close(out[0]);
    out[0] = -1;
  }
  pid_t pid = ::fork();
  must(pid >= 0, "fork");
  if (pid == 0) {
    // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE from its first
    // run on.
    std::signal(SIGPIPE, SIG_DFL);
    // _exit leaves the child without flushing output buffers inherited from the test. 126 means
    // the set-up failed, 127 that exec did.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::dup2(in[0], 0);
    if (!options.stdout_path.empty()) {
      int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 1);
    } else {
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  run_result r;
  size_t keys_written = 0;
  int in_fd = in[1];
  bool prompted = options.prompt.empty();  // the keys may go
  if (prompted && options.keys.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  // A prompt that never comes would leave the program waiting for its keys.
  const int wait_ms = options.prompt.empty() ? -1 : 60000;
  int out_fd = out[0], err_fd = err[0];
  std::signal(SIGPIPE, SIG_IGN);  // the program may end before it has read all keys
  // Keys still waiting for their prompt do not hold the loop: it ends once both outputs are
  // closed.
  while ((in_fd >= 0 && prompted) || out_fd >= 0 || err_fd >= 0) {
    // poll passes over negative descriptors, so the input is not watched before the prompt has
    // come.
    pollfd fds[3] = {{prompted ? in_fd : -1, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int ready = ::poll(fds, 3, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Only a run with a prompt has a time limit, so only such a run can get here.
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // An error event counts as well: the write then fails and the input is closed.
    if (in_fd >= 0 && fds[0].revents) {
      ssize_t n = ::write(in_fd, options.keys.data() + keys_written, options.keys.size() - keys_written);
      if (n > 0) keys_written += static_cast<size_t>(n);
      if (n < 0 || keys_written == options.keys.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    for (int i = 1; i < 3; ++i) {
      int& fd = i == 1 ? out_fd : err_fd;
      // A hang-up also lands here; the read returns 0 once the pipe is drained.
      if (fd < 0 || !fds[i].revents) continue;
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 1 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
    // Searches all the output so far, so a prompt split between two reads is still found.
    if (!prompted && r.out.find(options.prompt) != std::string::npos) {
      prompted = true;
      if (options.at_prompt) options.at_prompt(pid);
      if (options.keys.empty()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  // Comes before waitpid: a program still reading keys needs the end of input, or the wait might
  // not end.
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  // "a\n\nb" gives "a", "" and "b"; a final '\n' adds no empty line.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

run_options in_folder(const std::string& cwd, const std::string& drive_a, const std::string& keys,
                      const std::string& drive_b) {
  run_options o;
  o.cwd = cwd;
  o.keys = keys;
  o.env["FLOPPY_DRIVE_A"] = drive_a;
  // Without drive_b, a FLOPPY_DRIVE_B in the test's own environment still reaches the program.
  if (!drive_b.empty()) o.env["FLOPPY_DRIVE_B"] = drive_b;
  return o;
}

std::string help_hint(const std::string& program) {
  std::string command = program;
  for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "(Type    " + command + " --help    for help on using " + program + ")";
}
