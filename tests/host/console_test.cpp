// The console and keyboard as a user meets them: a failing screen, the end of
// input at a question, questions on a real terminal (also while the output goes to a file), typeahead, a stop
// and a resume during a question, keys typed while data moves, the bell,
// and terminals without cursor sequences.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "common/run.h"
#include "common/scratch.h"
#include "common/terminal.h"

namespace {

const std::string probe = CONSOLE_PROBE;

// Whether the program holds itself up is seen in its system calls, not on a
// clock: the probe runs under strace, which lists every call that sleeps.
const std::string strace = "/usr/bin/strace";
const char* const no_trace = "strace cannot trace here (not installed, or ptrace not allowed)";

bool can_trace() {
  return ::access(strace.c_str(), X_OK) == 0 &&
         run_program(strace, {"-qq", "-o", "/dev/null", "/bin/true"}).exit_code == 0;
}

std::vector<std::string> traced(const scratch_dir& dir, const std::vector<std::string>& probe_args) {
  std::vector<std::string> args = {"-f", "-qq", "-e", "trace=nanosleep,clock_nanosleep", "-o", dir / "trace", probe};
  args.insert(args.end(), probe_args.begin(), probe_args.end());
  return args;
}

// LeakSanitizer cannot run under ptrace; the sanitizer build traces without it.
const std::map<std::string, std::string> traced_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};

// The sleeping calls of the traced run, one line each; empty when it made none.
std::string sleeping_calls(const scratch_dir& dir) {
  std::ifstream in(dir / "trace");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

TEST(Support, BeepOffATerminalIsSilentAndImmediate) {
  if (!can_trace()) GTEST_SKIP() << no_trace;
  scratch_dir dir;
  run_options o;
  o.env = traced_env;
  run_result r = run_program(strace, traced(dir, {"beep", "beep", "beep"}), o);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sleeping_calls(dir), "");
}

// TERM=dumb, or no TERM at all: no cursor sequence, the progress row's
// column move left out.
TEST(Console, NoCursorSequencesWithoutATermThatHasThem) {
  for (const char* term : {"dumb", ""}) {
    terminal_options o;
    o.env["TERM"] = term;
    terminal_run t(probe, {"write:   % complete", "write:\r 39", "column:40", "line:"}, o);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown, "   % complete\r 39\r\n") << "TERM=" << term;
  }
  terminal_run t(probe, {"write: 39", "column:40", "line:"});
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, " 39\x1b[40G\r\n");
}

TEST(Keyboard, OnATerminalKeysAreNotEchoedAndModeIsRestored) {
  terminal_run t(probe, {"nobreak", "yesno", "line:between", "anykey"});
  ASSERT_TRUE(t.wait_for(true));
  t.type("xy");
  ASSERT_TRUE(t.read_until("between"));
  ASSERT_TRUE(t.wait_for(true));
  t.type("k");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, "y\r\nbetween\r\n107\r\n");
  EXPECT_TRUE(t.restored);
}

// With the break check off (while data moves Ctrl-C is ignored, see
// NoEchoWhileDataMoves), Ctrl-C at a question or a key wait ends the
// program by its signal, the terminal as it was.
TEST(Keyboard, WithTheBreakCheckOffCtrlCStillEndsAQuestion) {
  for (const char* read : {"yesno", "anykey"}) {
    SCOPED_TRACE(read);
    terminal_run t(probe, {"nobreak", "noecho", "line:asking", read, "line:answered"});
    ASSERT_TRUE(t.read_until("asking\r\n"));
    ASSERT_TRUE(t.wait_for(true));
    t.type("\x03");
    EXPECT_EQ(t.finish(), -1);
    EXPECT_EQ(t.signal, SIGINT);
    EXPECT_EQ(t.shown, "asking\r\n");
    EXPECT_TRUE(t.restored);
  }
}

}  // namespace

namespace {

const std::vector<std::string> question = {"line:before", "line:**** Damaged", "write:     Continue? (Y/N) ", "yesno",
                                           "line:after"};

std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Standard output to a log file, the keyboard a terminal: the question is
// on the terminal too, through standard error or, when that goes elsewhere
// too, through /dev/tty; the log gets every line.
TEST(Keyboard, QuestionIsOnTheTerminalWhenTheOutputGoesToAFile) {
  for (bool stderr_to_null : {false, true}) {
    SCOPED_TRACE(stderr_to_null ? "through /dev/tty" : "through standard error");
    scratch_dir dir;
    terminal_options o;
    o.stdout_path = dir / "log.txt";
    o.stderr_to_null = stderr_to_null;
    terminal_run t(probe, question, o);
    ASSERT_TRUE(t.wait_for(true));
    ASSERT_TRUE(t.read_until("(Y/N) "));
    t.type("xy");
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown, "**** Damaged\r\n     Continue? (Y/N) y\r\n");
    EXPECT_EQ(read_file(dir / "log.txt"), "before\n**** Damaged\n     Continue? (Y/N) y\nafter\n");
    EXPECT_TRUE(t.restored);
  }
  // The pause prompt: its line, then the key.
  scratch_dir dir;
  terminal_options o;
  o.stdout_path = dir / "log.txt";
  terminal_run t(probe, {"line:>>>> Replace floppy ...", "anykey", "line:after"}, o);
  ASSERT_TRUE(t.wait_for(true));
  t.type(" ");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, ">>>> Replace floppy ...\r\n");
  EXPECT_EQ(read_file(dir / "log.txt"), ">>>> Replace floppy ...\n32\nafter\n");
}

// Standard output to a pipe, the keyboard a terminal: the pipe's reader
// may show its text on that terminal (imgspill img | cat), so the question
// and its answer go to the terminal only, once, and the pipe gets the rest.
TEST(Keyboard, QuestionGoesToTheTerminalOnlyWhenTheOutputGoesToAPipe) {
  struct {
    const char* name;
    std::vector<std::string> run;
    std::string keys, shown, piped;
  } cases[] = {
      {"a question of two lines",
       {"line:before", "ask", "line:**** Damaged", "line:     at cluster 5", "write:     Continue? (Y/N) ", "yesno",
        "line:after"},
       "xy", "**** Damaged\r\n     at cluster 5\r\n     Continue? (Y/N) y\r\n", "before\nafter\n"},
      {"a prompt that is a whole line",
       {"line:before", "ask", "line:>>>> Replace floppy ...", "anykey", "line:after"},
       " ", ">>>> Replace floppy ...\r\n", "before\n32\nafter\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    terminal_options o;
    o.stdout_fd = out[1];
    terminal_run t(probe, c.run, o);
    ::close(out[1]);
    ASSERT_TRUE(t.wait_for(true));
    t.type(c.keys);
    std::string piped;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown, c.shown);
    EXPECT_EQ(piped, c.piped);
    EXPECT_TRUE(t.restored);
  }
}

// Off a terminal nothing is written besides the output, and scripted keys
// typed long before the question still answer it.
TEST(Keyboard, ScriptedAnswersOffATerminalStayAsTheyAre) {
  run_options o;
  o.keys = "y";
  run_result r = run_program(probe, question, o);
  EXPECT_EQ(r.out, "before\n**** Damaged\n     Continue? (Y/N) y\nafter\n");
  EXPECT_EQ(r.err, "");
}

// A key typed before the question appears does not answer it.
TEST(Keyboard, TypeaheadIsDiscardedAtAQuestion) {
  for (const char* read : {"yesno", "anykey"}) {
    terminal_run t(probe, {"stop", "line:**** Damaged", read});
    ASSERT_TRUE(t.wait_stopped());
    t.type("y");
    ASSERT_TRUE(t.read_until("y"));  // echoed: the terminal holds the key
    ::kill(t.pid, SIGCONT);
    ASSERT_TRUE(t.wait_for(true));
    t.type("n");
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown, std::string("y**** Damaged\r\n") + (read == std::string("yesno") ? "n" : "110") + "\r\n")
        << read;
  }
}

// Stopped during a question (SIGSTOP from outside, or Ctrl-Z typed) and
// resumed: key mode again, the question shown again, and one key answers.
// On Ctrl-Z the terminal goes back to the shell in its own mode.
TEST(Keyboard, StopAndContinueDuringAQuestion) {
  for (bool ctrl_z : {false, true}) {
    SCOPED_TRACE(ctrl_z ? "Ctrl-Z" : "SIGSTOP");
    terminal_run t(probe, then(question, {"anykey"}));
    ASSERT_TRUE(t.wait_for(true));
    ASSERT_TRUE(t.read_until("(Y/N) "));
    if (ctrl_z)
      t.type("\x1a");
    else
      ::kill(t.pid, SIGSTOP);
    ASSERT_TRUE(t.wait_stopped());
    if (ctrl_z) {
      EXPECT_TRUE(t.echoing()) << "the shell gets the terminal as it was";
    }
    // What a shell does with the terminal of a stopped job.
    termios cooked = t.mode();
    cooked.c_lflag |= ICANON | ECHO;
    ::tcsetattr(t.master, TCSANOW, &cooked);
    ::kill(t.pid, SIGCONT);
    ASSERT_TRUE(t.wait_for(true));
    ASSERT_TRUE(t.read_until("(Y/N) \r\n**** Damaged\r\n     Continue? (Y/N) "));
    t.type("y");
    ASSERT_TRUE(t.read_until("after\r\n"));
    ASSERT_TRUE(t.wait_for(true));  // the last key read
    t.type("k");
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown.substr(t.shown.rfind("(Y/N) ")), "(Y/N) y\r\nafter\r\n107\r\n");
    EXPECT_TRUE(t.restored);
  }
}

// While data moves, typed keys are not echoed; afterwards, and at every
// exit, the terminal is as it was.
TEST(Keyboard, NoEchoWhileDataMoves) {
  terminal_run t(probe, {"nobreak", "noecho", "line:moving", "wait", "echo", "line:done", "noecho", "line:again",
                         "wait"});
  ASSERT_TRUE(t.read_until("moving\r\n"));
  ASSERT_TRUE(t.wait_for_no_echo());
  t.type("abc\x03xyz\n");
  ASSERT_TRUE(t.wait_for_typed_line());
  ::kill(t.pid, SIGUSR1);
  ASSERT_TRUE(t.read_until("again\r\n"));
  ::kill(t.pid, SIGUSR1);
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, "moving\r\ndone\r\nagain\r\n");
  EXPECT_TRUE(t.restored);

  // Ended by a signal while the echo is off.
  terminal_run killed(probe, {"noecho", "line:moving", "wait"});
  ASSERT_TRUE(killed.read_until("moving\r\n"));
  ASSERT_TRUE(killed.wait_for_no_echo());
  ::kill(killed.pid, SIGTERM);
  EXPECT_EQ(killed.finish(), -1);
  EXPECT_TRUE(killed.restored);
}

// The bell rings without holding the program (the tone of a PC speaker
// held it 300 ms each time): a hundred alarms make no call that sleeps.
TEST(Support, BeepOnATerminalRingsWithoutAPause) {
  if (!can_trace()) GTEST_SKIP() << no_trace;
  scratch_dir dir;
  std::vector<std::string> beeps(100, "beep");
  beeps.push_back("line:done");
  terminal_options o;
  o.env = traced_env;
  terminal_run t(strace, traced(dir, beeps), o);
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(sleeping_calls(dir), "");
  EXPECT_GE(count_of(t.shown, "\a"), 1u);
  EXPECT_EQ(t.shown.substr(t.shown.find_first_not_of('\a')), "done\r\n");
}

}  // namespace
