/*
 * Turns the raw output of a program run into the lines left on the screen and checks them with
 * gtest, and builds the lines a test expects to find there. Output goes through screen_lines
 * first; the checks then work from the end of the result, where the rate line stands. When hash
 * lines follow the rate line, take_hash_lines has to strip them before that check. The progress
 * numbers are read from the raw output instead, because replaying the carriage returns keeps only
 * the last of them.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <tuple>

#include "common/scratch.h"

std::vector<std::string> screen_lines(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_of(out)) {
    std::string row;
    size_t column = 0;
    for (char c : line) {
      if (c == '\r') {
        // Only the position moves, so a shorter later text leaves the tail of the earlier one:
        // "abc\rX" gives "Xbc".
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
  // The three blanks match the row before it holds a number; each update follows on the same line
  // after a carriage return.
  std::string::size_type start = out.find("   % complete");
  if (start == std::string::npos) return numbers;
  std::string::size_type end = out.find('\n', start);
  std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // A terminal ends the line with a carriage return of its own.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The 3 columns after each carriage return are the number, and atoi skips their leading blanks:
  // "\r  4% complete" gives 4. A carriage return left at the end would add a false 0.
  for (std::string::size_type cr = line.find('\r'); cr != std::string::npos; cr = line.find('\r', cr + 1))
    numbers.push_back(std::atoi(line.substr(cr + 1, 3).c_str()));
  return numbers;
}

bool is_rate_line(const std::string& line) {
  const std::string head = ">> Done. Data transfer rate =", tail = " kb/sec.";
  // The minimum size keeps head and tail from overlapping and leaves rate at least 6 characters,
  // so rate[0] exists.
  if (line.size() < head.size() + 6 + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string rate = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (rate[0] != ' ') return false;
  size_t i = rate.find_first_not_of(' ');
  if (i != std::string::npos && rate[i] == '-') ++i;
  size_t digits = i;
  while (i < rate.size() && std::isdigit(static_cast<unsigned char>(rate[i]))) ++i;
  // For "   27.1" the digits run from 3 to 5, the point is at 5 and 5 + 2 is the size. An
  // all-blank rate leaves i and digits both at npos and fails the first test.
  return i > digits && i + 2 == rate.size() && rate[i] == '.' && std::isdigit(static_cast<unsigned char>(rate[i + 1]));
}

bool is_progress_row(const std::string& row) {
  if (row.size() != 13 || row.compare(3, 10, "% complete") != 0) return false;
  // Blanks pass in all three columns, so the row without a number yet is accepted too.
  for (size_t i = 0; i < 3; ++i)
    if (row[i] != ' ' && !std::isdigit(static_cast<unsigned char>(row[i]))) return false;
  return true;
}

void expect_complete(const run_result& r, const std::vector<std::string>& head) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> screen = screen_lines(r.out);
  // Stops here on a wrong count, so that below screen has at least one line for end() - 1 and
  // back().
  ASSERT_EQ(screen.size(), head.size() + 1) << r.out;
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.end() - 1), head);
  EXPECT_TRUE(is_rate_line(screen.back())) << screen.back();
}

std::vector<std::string> snap_hash_lines(const std::string& sectors) {
  scratch_dir dir;
  const std::string path = dir / "sectors";
  write_file(path, sectors);
  std::vector<std::string> lines;
  // The names are padded to 8 characters so that the hashes line up, matching the heads in
  // take_hash_lines.
  for (const auto& [tool, name, digits] : {std::tuple{"md5sum", "MD5:    ", 32}, std::tuple{"sha1sum", "SHA-1:  ", 40},
                                           std::tuple{"sha256sum", "SHA-256:", 64}}) {
    run_result r = run_program(std::string("/usr/bin/") + tool, {path});
    EXPECT_EQ(r.exit_code, 0) << tool;
    // Cuts off the file name that the tool prints after the hash.
    lines.push_back(std::string(">> ") + name + " " + r.out.substr(0, static_cast<size_t>(digits)));
  }
  return lines;
}

void take_hash_lines(std::vector<std::string>& screen) {
  const std::pair<std::string, size_t> heads[] = {{">> MD5:     ", 32}, {">> SHA-1:   ", 40}, {">> SHA-256: ", 64}};
  // With fewer than three lines this returns with screen unchanged, and the caller still goes on.
  ASSERT_GE(screen.size(), 3u);
  const size_t first = screen.size() - 3;
  for (size_t i = 0; i < 3; ++i) {
    const std::string& line = screen[first + i];
    const auto& [head, digits] = heads[i];
    EXPECT_TRUE(line.size() == head.size() + digits && line.compare(0, head.size(), head) == 0 &&
                line.find_first_not_of("0123456789abcdef", head.size()) == std::string::npos)
        << line;
  }
  screen.resize(first);
}

std::string line_before_hashes(const std::string& out) {
  std::vector<std::string> screen = screen_lines(out);
  take_hash_lines(screen);
  // Empty when the hash lines were all there was.
  return screen.empty() ? std::string() : screen.back();
}

void expect_snap_complete(const run_result& r, const std::vector<std::string>& head) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> screen = screen_lines(r.out);
  take_hash_lines(screen);
  ASSERT_EQ(screen.size(), head.size() + 1) << r.out;
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.end() - 1), head);
  EXPECT_TRUE(is_rate_line(screen.back())) << screen.back();
}

std::vector<std::string> stop_lines(std::vector<std::string> before, const std::string& message,
                                    const std::string& hint) {
  std::vector<std::string> report = lines_of(message);
  // Needs a message that gives at least one line; only the first gets the stars.
  report[0] = "**** " + report[0];
  before.insert(before.end(), report.begin(), report.end());
  before.insert(before.end(), {"", hint});
  return before;
}

std::string refused_drive(const std::string& path, const std::string& cause, char drive) {
  return std::string("Drive \"") + drive + "\" is inaccessible/invalid, or floppy has error.\n     Drive " + drive +
         " is " + path + " (FLOPPY_DRIVE_" + drive + "): " + cause;
}
