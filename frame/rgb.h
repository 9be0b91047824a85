// Rgb: a colour as three 8-bit components. Colours travel through the program
// in this form and become X pixels only at paint time (toolkit/colours.h).
// Never touches X.
#pragma once

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

inline bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(const Rgb& a, const Rgb& b) { return !(a == b); }
