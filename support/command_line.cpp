/*
 * Sorts the parameters into settings and names in one pass from left to right, driven by the
 * grammar's rows. read_parameters tries each one as a joined "--name=value", then as a row, and
 * last as a name. The first problem, or a help or version row, ends the pass, and the result keeps
 * what was gathered up to there. The remaining functions make the texts for an unknown option and
 * for the version.
 */
#include "support/command_line.h"

#include "support/support.h"

#ifndef FLOPPY_SUITE_PACKAGE
#error "the build names the package: FLOPPY_SUITE_PACKAGE and FLOPPY_SUITE_VERSION"
#endif

namespace support {
namespace {

constexpr std::string_view unknown_option = "Unknown option \"{option}\" (a file of that name is given as ./{option})";
constexpr std::string_view version_line = "{program} ({package}) {version}";
constexpr std::string_view copyright_line = "Copyright (C) 2026 the {package} developers.";
constexpr const char* licence_lines[] = {
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.",
    "This is free software: you are free to change and redistribute it.",
    "There is NO WARRANTY, to the extent permitted by law.",
};

// Changes only the letters a to z, whatever the locale; other bytes compare as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_in_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool matches(const command_row& row, const std::string& param, bool options_ended) {
  switch (row.match) {
    case row_match::option: return !options_ended && param == row.name;
    case row_match::dos_switch: return !options_ended && same_in_any_case(param, row.name);
    case row_match::dos_word: return same_in_any_case(param, row.name);
  }
  return false;
}

// The first matching row wins, so the order of the rows counts where two names match the same
// parameter.
const command_row* row_for(const command_grammar& grammar, const std::string& param, bool options_ended) {
  for (const command_row& row : grammar.rows)
    if (matches(row, param, options_ended)) return &row;
  return nullptr;
}

// The value of a long option's value row given in the same parameter,
// "--map=FILE"; false when param is not one.
bool joined_value(const command_grammar& grammar, const std::string& param, bool options_ended,
                  const command_row*& row, std::string& value) {
  if (options_ended || param.rfind("--", 0) != 0) return false;
  const std::size_t equals = param.find('=');
  if (equals == std::string::npos) return false;
  // The split is at the first "=", so "--map=a=b" gives the name "--map" and the value "a=b".
  const std::string_view name = std::string_view(param).substr(0, equals);
  // Rows that take no value are passed over here, so "--help=x" goes on to row_for, is compared
  // whole, and ends as an unknown option when no row has that name.
  for (const command_row& r : grammar.rows)
    if (r.match == row_match::option && r.action == row_action::value && r.name == name) {
      row = &r;
      value = param.substr(equals + 1);
      return true;
    }
  return false;
}

// The limit itself is still allowed: with longest_name 8, 8 bytes pass and 9 stop the reading.
bool too_long(const command_grammar& grammar, const std::string& text) {
  return grammar.longest_name != 0 && text.size() > grammar.longest_name;
}

}  // namespace

read_command_line read_parameters(const std::vector<std::string>& params, const command_grammar& grammar) {
  read_command_line read;
  // Fills in the reason and returns read as it stands, so settings and names found before the stop
  // are kept. The id stays -1 where no row is concerned.
  auto stop = [&read](read_stop why, const std::string& param, int id = -1) {
    read.stop = why;
    read.stopped_at = param;
    read.stop_id = id;
    return read;
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string& param = params[i];
    if (param.empty()) continue;
    // Only the first "--" is consumed. A second one is treated like any later parameter and can
    // become a name.
    if (!options_ended && param == "--") {
      options_ended = true;
      continue;
    }
    const command_row* joined = nullptr;
    std::string value;
    if (joined_value(grammar, param, options_ended, joined, value)) {
      if (value.empty()) return stop(read_stop::value_missing, std::string(joined->name), joined->id);
      if (too_long(grammar, value)) return stop(read_stop::name_too_long, value);
      read.settings.push_back({joined->id, value, joined->name});
      // The value was part of the option's own parameter, so this does not count as ending in a
      // value.
      read.ended_in_value = false;
      continue;
    }
    if (const command_row* row = row_for(grammar, param, options_ended)) {
      read.ended_in_value = false;
      switch (row->action) {
        case row_action::help: return stop(read_stop::help, param, row->id);
        case row_action::version: return stop(read_stop::version, param, row->id);
        case row_action::set: read.settings.push_back({row->id, "", row->name}); break;
        case row_action::value:
          // The next parameter is not examined for options: "--map" followed by "--" takes "--" as
          // the value, and options do not end there.
          if (i + 1 == params.size() || params[i + 1].empty()) return stop(read_stop::value_missing, param, row->id);
          if (too_long(grammar, params[i + 1])) return stop(read_stop::name_too_long, params[i + 1]);
          // The increment consumes the value, so the loop does not read it again as a name. The
          // setting's option is a view of the row's name, so the grammar's text must outlive the
          // result.
          read.settings.push_back({row->id, params[++i], row->name});
          read.ended_in_value = true;
          break;
      }
      continue;
    }
    // Tested after the rows, so a DOS word of one letter has already been taken, and before the
    // next test, so a lone "-" is a bad parameter where single characters are reserved and an
    // unknown option elsewhere.
    if (param.size() == 1 && grammar.single_characters_reserved) return stop(read_stop::bad_parameter, param);
    if (!options_ended && param[0] == '-') return stop(read_stop::unknown_option, param);
    if (too_long(grammar, param)) return stop(read_stop::name_too_long, param);
    read.names.push_back(param);
    read.ended_in_value = false;
  }
  return read;
}

// The option is passed twice because fill goes by position and the sentence has two places for it.
std::string unknown_option_line(const std::string& option) { return fill(unknown_option, {option, option}); }

std::string_view suite_version() { return FLOPPY_SUITE_VERSION; }

std::vector<std::string> version_lines(std::string_view program) {
  std::vector<std::string> lines = {fill(version_line, {program, FLOPPY_SUITE_PACKAGE, FLOPPY_SUITE_VERSION}),
                                    fill(copyright_line, {FLOPPY_SUITE_PACKAGE})};
  lines.insert(lines.end(), std::begin(licence_lines), std::end(licence_lines));
  return lines;
}

}  // namespace support
