// The number and text forms, character for character.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unistd.h>

#include "support/support.h"

using support::em;
using support::estr;

namespace {

struct real_case {
  const char* name;
  long double x;
  int16_t n;
  const char* estr_text;
  const char* em_text;
};

const real_case real_cases[] = {
    {"zero", 0.0L, 8, "0.000000", "0"},
    {"one and a half", 1.5L, 8, "1.500000", "1.5"},
    {"hundred", 100.0L, 8, "100.0000", "100"},
    {"pi", 3.14159265358979L, 8, "3.141592", "3.141592"},
    {"two thirds", 2.0L / 3.0L, 8, "0.666666", "0.666666"},
    {"four decimals", 1234.5678L, 8, "1234.567", "1234.567"},
    {"integer part of n characters", 12345678.0L, 8, "12345678", "12345678"},
    {"cut, not rounded", 99999999.9L, 8, "99999999", "99999999"},
    {"trailing point", 1474560.0L, 8, "1474560.", "1474560"},
    {"too long: exponent", 123456789.0L, 8, "1.23E+08", "1.23E+08"},
    {"minus one", -1.0L, 8, "-1.00000", "-1"},
    {"negative trailing point", -123456.7L, 8, "-123456.", "-123456"},
    {"negative integer of n characters", -1234567.5L, 8, "-1234567", "-1234567"},
    {"negative too long", -12345678.0L, 8, "-1.2E+07", "-1.2E+07"},
    {"smallest fixed", 0.0001L, 8, "0.000100", "0.0001"},
    {"below smallest fixed", 0.00009L, 8, "9.00E-05", "9.00E-05"},
    {"negative smallest fixed", -0.0001L, 8, "-0.00010", "-0.0001"},
    {"negative below smallest fixed", -0.00009L, 8, "-9.0E-05", "-9.0E-05"},
    {"Avogadro", 6.02214076e23L, 8, "6.02E+23", "6.02E+23"},
    {"three-digit exponent", 1e100L, 8, "1.00E+??", "1.00E+??"},
    {"rounding carries into three digits", 9.996e99L, 8, "1.00E+??", "1.00E+??"},
    {"tiny negative", -2.5e-150L, 8, "-2.5E-??", "-2.5E-??"},
    {"n=12 decimals", 1234.5678L, 12, "1234.5678000", "1234.5678"},
    {"n=12 integer", 123456789.0L, 12, "123456789.00", "123456789"},
    {"n=12 exponent", 0.00009L, 12, "9.000000E-05", "9.000000E-05"},
    {"n=17 pi", 3.14159265358979L, 17, "3.141592653589790", "3.14159265358979"},
    {"n=17 exponent", 6.02214076e23L, 17, "6.02214076000E+23", "6.02214076000E+23"},
    {"n below 8 is 8", 1.5L, 3, "1.500000", "1.5"},
    {"negative n is 8", 1.5L, -5, "1.500000", "1.5"},
    {"n above 17 is 17", 3.14159265358979L, 40, "3.141592653589790", "3.14159265358979"},
    {"no rounding at the cut", 9.9999999999L, 8, "9.999999", "9.999999"},
    {"no rounding at the integer cut", 99999999.5L, 8, "99999999", "99999999"},
    {"zeros stripped only to the point", 20000.0L, 8, "20000.00", "20000"},
    {"no point, nothing stripped", 12345670.0L, 8, "12345670", "12345670"},
    {"rounding at the 17th decimal reaches 0.0001", 0.0000999999999999999999L, 8, "0.000100", "0.0001"},
    {"cluster value", 4087.0L, 8, "4087.000", "4087"},
    {"visited mark", 20000.0L, 8, "20000.00", "20000"},
    {"negative zero", -0.0L, 8, "0.000000", "0"},
};

void PrintTo(const real_case& c, std::ostream* os) { *os << c.name; }

class RealForms : public testing::TestWithParam<real_case> {};

TEST_P(RealForms, EstrAndEm) {
  const real_case& c = GetParam();
  EXPECT_EQ(estr(c.x, c.n), c.estr_text);
  EXPECT_EQ(em(c.x, c.n), c.em_text);
}

INSTANTIATE_TEST_SUITE_P(Table, RealForms, testing::ValuesIn(real_cases),
                         [](const testing::TestParamInfo<real_case>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(RealForms, EveryResultIsNCharacters) {
  for (long double x : {0.0L, 1e-300L, -1e-300L, 1e35L, -1e35L, 1e36L, 999999999999.0L, 1e4000L})
    for (int16_t n = 8; n <= 17; ++n) EXPECT_EQ(estr(x, n).size(), static_cast<size_t>(n)) << (double)x << " " << n;
}

TEST(RealFormsDeathTest, NotFiniteStopsThroughAbort) {
  for (long double x : {std::numeric_limits<long double>::infinity(), -std::numeric_limits<long double>::infinity(),
                        std::numeric_limits<long double>::quiet_NaN()})
    // The stop's message goes to standard output, here made the death
    // test's standard error, which it matches.
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          estr(x, 8);
        },
        testing::ExitedWithCode(1), "^estr: invalid string returned from str!!!!$");
}

struct integer_case {
  std::string text;
  std::string expected;
};

TEST(IntegerForms, RightAlignedNeverCut) {
  const integer_case cases[] = {
      {support::numw_str(5, 3), "  5"},
      {support::numw_str(1024, 3), "1024"},
      {support::numw_str(65535, 0), "65535"},
      {support::numw_str(0, 1), "0"},
      {support::numl_str(-42, 5), "  -42"},
      {support::numl_str(2949120, 8), " 2949120"},
      {support::numl_str(0, 8), "       0"},
      {support::numl_str(7, 0), "7"},
      {support::numl_str(INT32_MIN, 3), "-2147483648"},
      {support::numw_str(0, 255), std::string(254, ' ') + "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Noblanks, OnlyLeadingAndTrailingBlanks) {
  const integer_case cases[] = {
      {support::noblanks("  A B  "), "A B"},
      {support::noblanks("   "), ""},
      {support::noblanks(""), ""},
      {support::noblanks("\tA\t"), "\tA\t"},
      {support::noblanks("README  "), "README"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Messages from their whole sentences.
TEST(TextForms, FillPutsTheValuesIntoThePlaceholdersInOrder) {
  struct {
    const char* name;
    std::string filled;
    std::string expected;
  } cases[] = {
      {"two values", support::fill("Cluster {clus} in file {name}", {"5", "A.TXT"}), "Cluster 5 in file A.TXT"},
      {"at both ends", support::fill("{a}-{b}", {"1", "2"}), "1-2"},
      {"no placeholder", support::fill("Done.", {}), "Done."},
      {"braces in a value stay", support::fill("File {name}!", {"{x}"}), "File {x}!"},
      {"an empty value", support::fill("[{v}]", {""}), "[]"},
      {"fewer values than placeholders", support::fill("{a} {b}", {"1"}), "1 {b}"},
      {"an unclosed brace", support::fill("a {b", {"1"}), "a {b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filled, c.expected) << c.name;
}

}  // namespace
