// The twelve built-in colour themes, their lookup by name, the printed theme
// list and the process-wide choice `currentTheme`. Constant data; the parser
// (frame/command_line.h) is the only writer of `currentTheme`. Never touches X.
#pragma once

#include <cstdio>
#include <string>

#include "frame/rgb.h"

struct Palette {
    Rgb background;
    Rgb foreground;
    Rgb surface;
    Rgb accent;
    Rgb selection;
    Rgb border;
    Rgb muted;
    Rgb green;
    Rgb yellow;
    Rgb red;
    Rgb swatches[8];
};

struct Theme {
    const char* name;
    const char* title;
    const char* description;
    bool dark;
    Palette palette;
};

constexpr int kThemeCount = 12;
extern const Theme kThemes[kThemeCount];

// The theme chosen on the command line or through ORVANTIS_THEME; null = none.
extern const Theme* currentTheme;

// Exact, case-sensitive lookup; null when no row has that name (also for "").
const Theme* findTheme(const std::string& name);

// Header line, then "  %-20s %s (%s)\n" per row in table order.
void printThemeList(std::FILE* out);
