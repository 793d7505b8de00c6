// The console and keyboard as a user meets them: a failing screen, the end of
// input at a question, the fatal stop on and off a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "common/run.h"

namespace {

const std::string probe = CONSOLE_PROBE;

TEST(Console, FailedWriteIsARunTimeErrorWithTheSystemsNumber) {
  run_options full;
  full.stdout_path = "/dev/full";
  run_result r = run_program(probe, {"line:hello"}, full);
  EXPECT_EQ(r.exit_code, 28);  // ENOSPC
  EXPECT_NE(r.err.find("Runtime error 28"), std::string::npos) << r.err;

  run_options closed;
  closed.close_stdout_pipe = true;
  r = run_program(probe, {"line:hello"}, closed);
  EXPECT_EQ(r.signal, 0) << "a closed pipe must not kill the program";
  EXPECT_EQ(r.exit_code, 32);  // EPIPE
  EXPECT_NE(r.err.find("Runtime error 32"), std::string::npos) << r.err;
}

TEST(Console, TextWithoutLineEndIsWrittenAtExit) {
  run_result r = run_program(probe, {"write:abc", "line:", "write:tail"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "abc\ntail");
}

TEST(Keyboard, EndOfInputAnswersNAndIsAKeyForAnyKey) {
  struct {
    std::string keys;
    std::string expected;
  } cases[] = {
      {"", "N\n"},
      {"x\r\x1b" "7y", "y\n"},  // ignored keys, then y
      {"qqn", "n\n"},
      {"Y", "Y\n"},
  };
  for (const auto& c : cases) {
    run_options o;
    o.keys = c.keys;
    EXPECT_EQ(run_program(probe, {"yesno"}, o).out, c.expected) << c.keys;
  }
  run_options one_key;
  one_key.keys = "A";
  run_result r = run_program(probe, {"anykey", "anykey"}, one_key);
  EXPECT_EQ(r.out, "65\n-1\n");
}

TEST(Support, AbortOffATerminalIsTheMessageAlone) {
  run_result r = run_program(probe, {"write:before ", "abort:Bad", "line:never"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before Bad");
}

TEST(Support, BeepOffATerminalIsSilentAndImmediate) {
  auto start = std::chrono::steady_clock::now();
  run_result r = run_program(probe, {"beep", "beep", "beep"});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, "");
  // Three alarms with their pauses would take at least 900 ms.
  EXPECT_LT(elapsed, std::chrono::milliseconds(600));
}

// A pseudo-terminal of 30 rows as the probe's screen and keyboard. On Linux
// the master side reads the terminal mode that the probe sets on its side.
struct terminal_run {
  int master = -1;
  pid_t pid = -1;
  std::string shown;
  bool restored = false;  // after the end: the terminal is back in line mode with echo

  explicit terminal_run(const std::vector<std::string>& args) {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 80;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(probe.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(probe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  bool key_mode() {  // non-canonical, no echo: a key read is under way
    termios t{};
    return ::tcgetattr(master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
  }
  bool wait_for(bool raw) {
    for (int i = 0; i < 5000; ++i) {
      if (key_mode() == raw) return true;
      ::usleep(1000);
    }
    return false;
  }
  void type(const std::string& keys) { ::write(master, keys.data(), keys.size()); }
  bool read_until(const std::string& text) {  // reads the screen until text shows
    while (shown.find(text) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      shown.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  int finish() {  // reads the screen until the probe ends; its exit code
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    termios mode{};
    restored = ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
    ::close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(Support, AbortOnATerminalUsesTheLastRow) {
  terminal_run t({"abort:Bad"});
  EXPECT_EQ(t.finish(), 1);
  EXPECT_EQ(t.shown, "\x1b[r\x1b[0;37;40m\x1b[30;1HBad\x1b[K");
}

TEST(Keyboard, OnATerminalKeysAreNotEchoedAndModeIsRestored) {
  terminal_run t({"nobreak", "yesno", "line:between", "anykey"});
  ASSERT_TRUE(t.wait_for(true));
  t.type("x\x03y");  // Ctrl-C is an ignored key here, not a stop
  ASSERT_TRUE(t.read_until("between"));
  ASSERT_TRUE(t.wait_for(true));
  t.type("\x03");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, "y\r\nbetween\r\n3\r\n");
  EXPECT_TRUE(t.restored);
}

}  // namespace
