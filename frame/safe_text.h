// Outside text made safe to show: labels from a scraped target, a server's
// error body, sysfs and mountinfo names. Every caller that prints or draws
// such text (console table, --check rows, window labels, stderr messages)
// passes it through here first; so does every command-line error that echoes
// an argument, which may hold a password. Pure string functions; never
// touches X.
//
// The shown form
//   - holds no control character: C0 controls, DEL, the C1 range
//     (U+0080..U+009F, which some terminals obey as CSI/OSC) and the bidi
//     and line-separator code points become visible escapes: "\n", "\r",
//     "\t", "\x1b", "\x7f", "\u009b", "\u202e";
//   - is valid UTF-8: a byte that does not start a well-formed, shortest-form
//     character of U+0000..U+10FFFF (no surrogates) is shown as "\xNN";
//   - therefore stays on one line whatever the input held;
//   - when cut, is cut between whole characters and never inside an escape,
//     and ends in "..." (plain ASCII, so a non-UTF-8 terminal shows it too).
// A backslash in the input is kept as it is: the shown form is for reading,
// not for parsing back.
// Widths are counted in characters (code points) of the shown form; a double
// width or combining character counts as one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kSafeTextEllipsis = "...";

// The whole text in its shown form.
std::string safeText(std::string_view text);

// The shown form cut to at most maxCharacters characters: when longer, its
// head followed by "..." (the ellipsis counts towards the limit; a limit below
// its length gives as much of the ellipsis as fits).
std::string safeTextCut(std::string_view text, std::size_t maxCharacters);

// Like safeTextCut, but keeps the head and the tail with "..." in the middle,
// for names whose end says most (mount points, device paths).
std::string safeTextElided(std::string_view text, std::size_t maxCharacters);

// The number of characters of safeText(text), without building it.
std::size_t safeTextWidth(std::string_view text);

// The largest offset <= maxBytes that does not split a UTF-8 character of
// text (a stray continuation byte counts as a character of its own). For
// callers that must cut already safe text to a byte budget.
std::size_t utf8CutOffset(std::string_view text, std::size_t maxBytes);

// text with the user part of anything URL-like replaced by "***", so that a
// password never reaches a message: after "://", everything up to the last
// '@' of the word (an unencoded '#' or '/' in a password then hides nothing);
// without a scheme, a "user:password@" at the start of the word or of its
// value after "--option=". Words are separated by blanks. Over-masking an
// odd argument is preferred to showing a secret.
std::string maskUrlUserinfo(std::string_view text);

// A command-line argument as an error message echoes it: userinfo masked,
// then shown as safeText.
std::string shownArgument(std::string_view argument);
