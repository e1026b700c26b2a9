/*
 * Turns a text into its scrambled form and back by reordering, mirroring and shifting its
 * characters. ScrambleWithSeed picks characters from the shrinking text in steps given by the
 * seed, and Unscramble repeats the same walk over a list of free positions to put them back.
 * ScramblePassword chooses the direction and draws the seed.
 */
#include "engine/Scramble.h"

#include <random>
#include <vector>

namespace mirro {

int ScrambleDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    return -1;
}

char ScrambleDigitChar(int value) {
    if (value < 10) return static_cast<char>('0' + value);
    if (value < 36) return static_cast<char>('A' + value - 10);
    return static_cast<char>('a' + value - 36);
}

char ScrambleShiftChar(char c, int64_t n) {
    // For '5' and n = -10 the value is (5 - 10 + 62) % 62 = 57, which is the letter 'v'.
    int v = ScrambleDigitValue(c);
    if (v < 0) return c;
    // n % 62 keeps the sign of n (remainder toward zero); +62 makes it positive.
    return ScrambleDigitChar(static_cast<int>((v + n % 62 + 62) % 62));
}

char ScrambleMapChar(char c) {
    int code = static_cast<unsigned char>(c);
    int low = 0;
    for (int high : kScrambleClassBounds) {
        // '0' (48) lies in the interval 48 to 57 and becomes 48 + 58 - 1 - 48 = 57, which is '9'.
        if (code < high) return static_cast<char>(static_cast<unsigned char>(low + high - 1 - code));
        low = high;
    }
    return c;  // not reached: the last bound is 256
}

bool IsScrambled(std::string_view text) { return !text.empty() && text.front() == '~'; }

std::string ScrambleWithSeed(std::string_view text, int seed) {
    if (text.empty()) return std::string();
    const int step = seed % 8;
    std::string rest(text);
    std::string out;
    size_t p = 1;  // 1-based position in rest
    while (!rest.empty()) {
        // With seed 10 the step is 2, so "abc" is taken in the order c, a, b: p is 3, then (3 + 2
        // - 1) % 2 + 1 = 1, then 1.
        p = (p + step - 1) % rest.size() + 1;
        char c = rest[p - 1];
        rest.erase(p - 1, 1);
        // The shift depends on the characters left after the erase; Unscramble computes the same
        // number as remaining.
        out += ScrambleShiftChar(ScrambleMapChar(c), static_cast<int64_t>(rest.size()) * seed);
    }
    // The text was not empty, so out has a first character and position 1 is valid.
    out.insert(1, 1, ScrambleDigitChar(seed));
    return "~" + out;
}

std::string Unscramble(std::string_view text) {
    if (text.size() < 3 || ScrambleDigitValue(text[2]) < 0) return std::string();
    const int seed = ScrambleDigitValue(text[2]);
    const int step = seed % 8;
    std::string body;
    body += text[1];
    body.append(text.substr(3));
    const size_t length = body.size();
    std::string result(length, '\0');
    // Holds the clear-text positions not yet filled; erasing from it mirrors the erase from rest
    // when scrambling.
    std::vector<size_t> free(length);
    for (size_t i = 0; i < length; ++i) free[i] = i;
    size_t j = 1;  // 1-based index into free
    for (size_t k = 0; k < length; ++k) {
        const char c = body[k];
        const size_t remaining = length - k - 1;  // body length after taking c
        j = (j + step - 1) % free.size() + 1;
        // The steps are undone in reverse order: first the shift, then the mirroring.
        result[free[j - 1]] = ScrambleMapChar(ScrambleShiftChar(c, -static_cast<int64_t>(remaining) * seed));
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(j - 1));
    }
    return result;
}

std::string ScramblePassword(std::string_view text, bool scramble) {
    if (scramble == IsScrambled(text) || text.empty()) return std::string(text);
    if (!scramble) return Unscramble(text);
    std::random_device device;
    // Both ends are included, the range that one seed character can express.
    std::uniform_int_distribution<int> seeds(0, 61);
    return ScrambleWithSeed(text, seeds(device));
}

}  // namespace mirro
