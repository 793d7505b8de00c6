// The command-line reader against a small grammar of every kind of row:
// what it stops at, what it hands over, and where "--" changes the reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line.h"

namespace {

using support::read_stop;
using support::row_action;
using support::row_match;
using params = std::vector<std::string>;

// Runs parameter lists through support::read_parameters under two grammars that share one row
// table, and checks where the reading stops, what was read before that and whether the last
// parameter served as an option's value. The ids below tie the pieces together: a row carries one,
// and it comes back as a setting's id or as stop_id. Both tests walk a local table of independent
// cases.
enum : int { word_a, help_dash, help_slash, version, flag, file };

// The match kind decides how spelling counts: "a" is taken for "A" and "/HeLp" for "/help", but
// "--HELP" is no "--help". The two help rows have separate ids so that stop_id tells which
// spelling stopped the reading.
constexpr support::command_row rows[] = {
    {"A", row_match::dos_word, row_action::set, word_a},
    {"--help", row_match::option, row_action::help, help_dash},
    {"/help", row_match::dos_switch, row_action::help, help_slash},
    {"--version", row_match::option, row_action::version, version},
    {"--flag", row_match::option, row_action::set, flag},
    {"--file", row_match::option, row_action::value, file},
};

// The settings and names read, as one text: "a flag file=x | name name".
std::string shown(const support::read_command_line& r) {
  std::string text;
  // Any id other than word_a and flag falls through to "file=", so a further row that yields
  // settings needs a branch of its own here. The blank after each setting also parts the last one
  // from the bar: "a |", but "|" alone when nothing was set.
  for (const support::given_setting& s : r.settings)
    text += (s.id == word_a ? "a" : s.id == flag ? "flag" : "file=" + s.value) + std::string(" ");
  text += "|";
  for (const std::string& n : r.names) text += " " + n;
  return text;
}

TEST(CommandLineReader, OnePassToTheFirstStop) {
  // With a limit of 8, "12345678" passes and "123456789" stops the reading, as a name and as a
  // value alike.
  const support::command_grammar dos_like = {rows, true, 8};
  // Zero means no limit, hence the name of 5000 characters below; a lone "q" is a name here, where
  // dos_like refuses it.
  const support::command_grammar plain = {rows, false, 0};
  // The grammar is held by reference, so both grammars must outlive the table. A stop_id of -1
  // means no row belongs to the stop: a missing value reports its option and that row's id, a
  // value too long reports the value itself and -1.
  struct {
    const char* what;
    const support::command_grammar& grammar;
    params given;
    read_stop stop;
    std::string stopped_at;
    int stop_id;
    std::string read;  // shown() of what was read up to the stop
  } cases[] = {
      {"all read", dos_like, {"a", "x.img", "", "--flag", "y.img"}, read_stop::none, "", -1, "a flag | x.img y.img"},
      {"switch in any case", dos_like, {"a", "/HeLp", "q"}, read_stop::help, "/HeLp", help_slash, "a |"},
      {"option exactly", dos_like, {"--HELP"}, read_stop::unknown_option, "--HELP", -1, "|"},
      {"first stop wins", dos_like, {"--version", "--help"}, read_stop::version, "--version", version, "|"},
      {"single character", dos_like, {"x.img", "q", "--help"}, read_stop::bad_parameter, "q", -1, "| x.img"},
      {"single character a name", plain, {"q", "-"}, read_stop::unknown_option, "-", -1, "| q"},
      {"value whole", dos_like, {"--file", "--help", "-x"}, read_stop::unknown_option, "-x", -1, "file=--help |"},
      {"value missing", dos_like, {"--file", "", "x.img"}, read_stop::value_missing, "--file", file, "|"},
      {"value at the end", plain, {"x.img", "--file"}, read_stop::value_missing, "--file", file, "| x.img"},
      {"value too long", dos_like, {"--file", "123456789"}, read_stop::name_too_long, "123456789", -1, "|"},
      {"name too long", dos_like, {"12345678", "123456789"}, read_stop::name_too_long, "123456789", -1, "| 12345678"},
      {"no limit", plain, {std::string(5000, 'n')}, read_stop::none, "", -1, "| " + std::string(5000, 'n')},
      {"other slashes are names", dos_like, {"/h", "/helpx", "/"}, read_stop::bad_parameter, "/", -1, "| /h /helpx"},
      {"after --", dos_like, {"--", "--help", "/help", "A", "--", "-x"}, read_stop::none, "", -1,
       "a | --help /help -- -x"},
      {"value before --", dos_like, {"--file", "--", "--flag"}, read_stop::none, "", -1, "file=-- flag |"},
      {"single character after --", dos_like, {"--", "-"}, read_stop::bad_parameter, "-", -1, "|"},
      // A long option's value after "=", in the same parameter.
      {"joined value", plain, {"--file=x=y", "n"}, read_stop::none, "", -1, "file=x=y | n"},
      {"joined value empty", plain, {"--file=", "x.img"}, read_stop::value_missing, "--file", file, "|"},
      {"joined value too long", dos_like, {"--file=123456789"}, read_stop::name_too_long, "123456789", -1, "|"},
      {"no value row", plain, {"--flag=1"}, read_stop::unknown_option, "--flag=1", -1, "|"},
      {"joined after --", plain, {"--", "--file=x"}, read_stop::none, "", -1, "| --file=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::read_command_line r = support::read_parameters(c.given, c.grammar);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_EQ(r.stopped_at, c.stopped_at);
    EXPECT_EQ(r.stop_id, c.stop_id);
    // Checked after a stop too, since what came before it must be kept: "x.img", "q" leaves "|
    // x.img".
    EXPECT_EQ(shown(r), c.read);
  }
}

// Whether the last parameter was taken as an option's value, as an image
// named after "--manifest" with no name of its own is.
TEST(CommandLineReader, EndedInValue) {
  const support::command_grammar plain = {rows, false, 0};
  // An empty parameter after the value leaves the answer true, while a value joined by "=" does
  // not count, being no parameter of its own.
  struct {
    params given;
    bool ended_in_value;
  } cases[] = {
      {{"--file", "x.img"}, true},
      {{"--file", "x.img", ""}, true},
      {{"--file", "m", "x.img"}, false},
      {{"--file=m"}, false},
      {{"x.img", "--file", "m", "--flag"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    support::read_command_line r = support::read_parameters(c.given, plain);
    EXPECT_EQ(r.ended_in_value, c.ended_in_value) << testing::PrintToString(c.given);
    // back() on an empty vector is undefined, and the empty list yields no settings; the list
    // ending in "--flag" has another id last.
    if (!r.settings.empty() && r.settings.back().id == file) {
      // Holds for "--file=m" as well: the option is kept without its "=m".
      EXPECT_EQ(r.settings.back().option, "--file");
    }
  }
}

}  // namespace
