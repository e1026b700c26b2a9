#pragma once
// Reversible scrambling of stored passwords. It hides a password from casual
// reading; anyone who has the program can undo it, so it is not encryption.
//
// Stored form: "~", the first scrambled character, one seed character (a digit
// or ASCII letter standing for the seed 0..61), then the other scrambled
// characters: two characters longer than the clear text. Texts are bytes.
//
// The character-class table (kScrambleClassBounds) cuts the codes 0..255 into
// 14 intervals; printable ASCII never shares an interval with control codes,
// so a printable password stays printable. Stored passwords depend on this
// table and on the walk below: neither may change.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirro {

// Ascending upper bounds (exclusive) of the 14 intervals; the first interval
// starts at 0, each further one at the previous bound.
inline constexpr std::array<uint16_t, 14> kScrambleClassBounds = {32,  48,  58,  65,  91,  97,  123,
                                                                  127, 128, 160, 192, 224, 240, 256};

// '0'..'9' -> 0..9, 'A'..'Z' -> 10..35, 'a'..'z' -> 36..61; -1 for any other character.
int ScrambleDigitValue(char c);
// The inverse of ScrambleDigitValue for 0..61.
char ScrambleDigitChar(int value);
// A digit or ASCII letter moves n places (modulo 62) through 0-9A-Za-z; any
// other character is returned unchanged. Shifting by n and then by -n restores c.
char ScrambleShiftChar(char c, int64_t n);
// Mirrors c within its interval of the class table: Low + High - 1 - c.
// Applying it twice restores c.
char ScrambleMapChar(char c);

// Text begins with "~".
bool IsScrambled(std::string_view text);

// Scrambles a clear text with the given seed (0..61). An empty text gives "".
std::string ScrambleWithSeed(std::string_view text, int seed);
// Unscrambles a text in the stored form; a malformed one (shorter than three
// characters, or whose third character is no digit or ASCII letter) gives "".
std::string Unscramble(std::string_view text);

// Brings a text into the asked form: scramble=true scrambles a clear text with
// a random seed, scramble=false unscrambles a scrambled one. A text already in
// the asked form, and an empty text, are returned unchanged.
std::string ScramblePassword(std::string_view text, bool scramble);

}  // namespace mirro
