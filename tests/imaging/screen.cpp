#include "screen.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> screen_lines(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_of(out)) {
    std::string row;
    size_t column = 0;
    for (char c : line) {
      if (c == '\r') {
        column = 0;
        continue;
      }
      if (column < row.size())
        row[column] = c;
      else
        row.push_back(c);
      ++column;
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<int> progress_numbers(const std::string& out) {
  std::vector<int> numbers;
  std::string::size_type start = out.find("   % complete");
  if (start == std::string::npos) return numbers;
  std::string::size_type end = out.find('\n', start);
  std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (std::string::size_type cr = line.find('\r'); cr != std::string::npos; cr = line.find('\r', cr + 1))
    numbers.push_back(std::atoi(line.substr(cr + 1, 3).c_str()));
  return numbers;
}

bool is_rate_line(const std::string& line) {
  const std::string head = ">> Done. Data transfer rate =", tail = " kb/sec.";
  if (line.size() < head.size() + 6 + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string rate = line.substr(head.size(), line.size() - head.size() - tail.size());
  size_t i = rate.find_first_not_of(' ');
  if (i != std::string::npos && rate[i] == '-') ++i;
  size_t digits = i;
  while (i < rate.size() && std::isdigit(static_cast<unsigned char>(rate[i]))) ++i;
  return i > digits && i + 2 == rate.size() && rate[i] == '.' && std::isdigit(static_cast<unsigned char>(rate[i + 1]));
}

bool is_progress_row(const std::string& row) {
  if (row.size() != 13 || row.compare(3, 10, "% complete") != 0) return false;
  for (size_t i = 0; i < 3; ++i)
    if (row[i] != ' ' && !std::isdigit(static_cast<unsigned char>(row[i]))) return false;
  return true;
}

run_result run_with_prompt(const std::string& path, const std::vector<std::string>& args,
                           const run_options& options, const std::string& prompt,
                           const std::function<void(pid_t)>& at_prompt, const std::string& keys) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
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
  std::signal(SIGPIPE, SIG_IGN);

  run_result r;
  int in_fd = in[1], out_fd = out[0], err_fd = err[0];
  bool prompted = false;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int ready = ::poll(fds, 2, 60000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_fd : err_fd;
      if (fd < 0 || !fds[i].revents) continue;
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
    if (!prompted && r.out.find(prompt) != std::string::npos) {
      prompted = true;
      at_prompt(pid);
      if (!keys.empty() && ::write(in_fd, keys.data(), keys.size()) < 0) {
        // the program has gone: its output tells
      }
      ::close(in_fd);
      in_fd = -1;
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}
