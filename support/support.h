// The support library: timing, the alarm, the file-exists test, the
// library's own fatal stop, and number and text formatting.
//
// Texts are byte strings of at most 255 characters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace support {

// Time of day in hundredths of a second since midnight, 0 to 8639999.
int32_t now();

// Sets the start mark of timer() to now(). Also done once before main runs.
void reset_timer();

// Seconds since the last reset_timer(), hundredths as the fraction. Not
// corrected across midnight: the result is then negative.
long double timer();

// The alarm: an 800 Hz tone of 300 ms where there is a speaker (see the host
// layer for a terminal). Writes nothing.
void beep();

// True exactly when fn can be opened as an existing file for reading and
// writing. Changes nothing and leaves no pending result code behind. fn is
// a file name taken whole, however long: a name cut short would test
// another file.
bool exist(std::string fn);

// The library's fatal stop: m on the last screen row, light grey on black,
// the rest of the row cleared, no line end; exit code 1.
[[noreturn]] void abort(std::string m);

// numl and numw in decimal, right-aligned with blanks in a field of width
// characters; a longer number is returned whole.
std::string numl_str(int32_t numl, uint8_t width);
std::string numw_str(uint16_t numw, uint8_t width);

// x as exactly n characters (n limited to 8 to 17): the fixed form cut after
// n characters when it fits, otherwise the exponent form [-]d.dd..E+dd, or
// E+?? for an exponent of 100 or more. An infinity or NaN stops the program
// through abort().
std::string estr(long double x, int16_t n);

// estr() without the zeros at the end of a fraction, nor a point left at
// the end; the exponent form is returned unchanged.
std::string em(long double x, int16_t n);

// s without its leading and trailing blanks (code 32 only).
std::string noblanks(std::string s);

// A message from its whole sentence: text with each placeholder {...}
// replaced by the next of values, in order (the name in the braces is for
// the reader). Braces within a value are not looked at; placeholders left
// over when the values run out stay as written.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace support
