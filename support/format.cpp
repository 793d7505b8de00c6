// Number and text formatting.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/support.h"

namespace support {
namespace {

constexpr int significant = 18;  // digits a real number is taken to
constexpr int decimals = 17;     // decimals of the fixed form

// |x| taken to 18 significant digits, rounded to nearest: digits[k] has the
// weight 10^(exponent - k). Zero gives all zeros and exponent 0.
struct decimal_digits {
  char digits[significant];
  int exponent;
};

decimal_digits take_digits(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*Le", significant - 1, std::fabs(x));
  decimal_digits d{};
  const char* p = text;
  int k = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') d.digits[k++] = *p;
  d.exponent = std::atoi(p + 1);
  return d;
}

// Adds one unit to the last digit of s, with carry; a carry out of the first
// digit puts a "1" in front.
void round_up(std::string& s) {
  for (auto i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return;
    }
    s[i] = '0';
  }
  s.insert(s.begin(), '1');
}

// The fixed form F: [-]integer part "." 17 decimals, rounded half up at the
// 17th decimal when that lies within the 18 digits; positions beyond the
// 18th digit are zeros. Only called for |x| < 10^36.
std::string fixed_form(long double x, const decimal_digits& d) {
  int int_len = d.exponent >= 0 ? d.exponent + 1 : 1;
  std::string s;  // integer digits and decimals, no point
  for (int pos = int_len - 1; pos >= -decimals; --pos) {
    int k = d.exponent - pos;
    s.push_back(k >= 0 && k < significant ? d.digits[k] : '0');
  }
  int dropped = d.exponent + decimals + 1;  // index of the first digit after the 17th decimal
  if (dropped >= 1 && dropped < significant && d.digits[dropped] >= '5') round_up(s);
  std::string integer = s.substr(0, s.size() - decimals);
  auto first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "0" : integer.substr(first);
  return (x < 0 ? "-" : "") + integer + "." + s.substr(s.size() - decimals);
}

// The exponent form E(k): sign character, d.ddd (k digits), "E", the
// exponent's sign and four exponent digits; k + 8 characters.
std::string exponent_form(long double x, const decimal_digits& d, int k) {
  std::string mantissa(d.digits, d.digits + k);
  int exponent = d.exponent;
  if (d.digits[k] >= '5') {
    round_up(mantissa);
    if (mantissa.size() > static_cast<size_t>(k)) {
      mantissa.pop_back();
      ++exponent;
    }
  }
  char exp_digits[16];
  std::snprintf(exp_digits, sizeof exp_digits, "%04d", exponent < 0 ? -exponent : exponent);
  std::string out(1, x < 0 ? '-' : ' ');
  out += mantissa.substr(0, 1) + "." + mantissa.substr(1) + "E" + (exponent < 0 ? "-" : "+") + exp_digits;
  return out;
}

// Position (1-based) of the first digit 1 to 9 in s, or 0 when there is none.
size_t first_nonzero_digit(const std::string& s) {
  auto i = s.find_first_of("123456789");
  return i == std::string::npos ? 0 : i + 1;
}

std::string pad_left(std::string digits, uint8_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

std::string numl_str(int32_t numl, uint8_t width) { return pad_left(std::to_string(numl), width); }

std::string numw_str(uint16_t numw, uint8_t width) { return pad_left(std::to_string(numw), width); }

std::string estr(long double x, int16_t n) {
  if (n < 8) n = 8;
  if (n > 17) n = 17;
  if (!std::isfinite(x)) abort("estr: invalid string returned from str!!!!");
  decimal_digits d = take_digits(x);
  bool use_exp = std::fabs(x) >= 1e36L;
  if (!use_exp) {
    std::string f = fixed_form(x, d);
    std::string ss = f.substr(0, n);
    size_t nonzero = first_nonzero_digit(ss);
    use_exp = (ss.find('.') == std::string::npos && f[n] != '.') ||
              (x > 0 && (nonzero == 0 || nonzero >= 7)) || (x < 0 && (nonzero == 0 || nonzero >= 8));
    if (!use_exp) return ss;
  }
  std::string e = x < 0 ? exponent_form(x, d, n - 6) : exponent_form(x, d, n - 5).substr(1);
  std::string exp_digits = e.substr(e.size() - 4);
  e.resize(e.size() - 4);
  return e + (exp_digits.compare(0, 2, "00") == 0 ? exp_digits.substr(2) : "??");
}

std::string em(long double x, int16_t n) {
  std::string s = estr(x, n);
  if (s.find('E') == std::string::npos && s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string noblanks(std::string s) {
  if (s.size() > 255) s.resize(255);
  auto lead = s.find_first_not_of(' ');
  if (lead == std::string::npos) return "";
  return s.substr(lead, s.find_last_not_of(' ') - lead + 1);
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  const std::string_view* value = values.begin();
  size_t at = 0;
  while (value != values.end()) {
    size_t open = text.find('{', at);
    size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    out.append(*value++);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace support
