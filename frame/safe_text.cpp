// Escaping and cutting of outside text; see frame/safe_text.h.
#include "frame/safe_text.h"

#include <cstdint>
#include <vector>

namespace {

// One character of the input: its bytes in the input and how it is shown.
struct Unit {
    std::size_t length = 1;  // bytes of input it consumes
    char shown[12] = {};     // its escape, when escaped; empty when shown as is
    std::size_t shownLength = 0;
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes a well-formed UTF-8 character at text[at]; returns its length, or 0
// when the bytes there are not one (overlong, surrogate, beyond U+10FFFF,
// truncated).
std::size_t decodeUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(i))) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Code points above ASCII that are shown escaped: the C1 controls, the line
// and paragraph separators, and the bidi embeddings, overrides and isolates
// that would reorder what follows them on the line.
bool isEscapedCodePoint(std::uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
           codePoint == 0x200E || codePoint == 0x200F || codePoint == 0x061C;
}

void setShown(Unit& unit, const char* prefix, std::uint32_t value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t n = 0;
    for (const char* p = prefix; *p; ++p) unit.shown[n++] = *p;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) unit.shown[n++] = kHex[(value >> shift) & 0xF];
    unit.shownLength = n;
}

Unit nextUnit(std::string_view text, std::size_t at) {
    Unit unit;
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20 || lead == 0x7F) {
        const char* named = lead == '\n' ? "\\n" : lead == '\r' ? "\\r" : lead == '\t' ? "\\t" : nullptr;
        if (named) {
            unit.shown[0] = named[0], unit.shown[1] = named[1], unit.shownLength = 2;
        } else {
            setShown(unit, "\\x", lead, 2);
        }
        return unit;
    }
    if (lead < 0x80) return unit;
    std::uint32_t codePoint = 0;
    const std::size_t length = decodeUtf8(text, at, codePoint);
    if (length == 0) {
        setShown(unit, "\\x", lead, 2);
        return unit;
    }
    unit.length = length;
    if (isEscapedCodePoint(codePoint)) setShown(unit, "\\u", codePoint, 4);
    return unit;
}

// Characters a unit occupies in the shown form: its escape is ASCII, one
// character a byte; a character shown as is counts one.
std::size_t unitWidth(const Unit& unit) { return unit.shownLength ? unit.shownLength : 1; }

void appendUnit(std::string& out, std::string_view text, std::size_t at, const Unit& unit) {
    if (unit.shownLength)
        out.append(unit.shown, unit.shownLength);
    else
        out.append(text.substr(at, unit.length));
}

// Appends the shown form of the longest head of text that fits into budget
// characters; returns the input offset where it stopped.
std::size_t appendHead(std::string& out, std::string_view text, std::size_t budget) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Unit unit = nextUnit(text, at);
        if (unitWidth(unit) > budget) break;
        budget -= unitWidth(unit);
        appendUnit(out, text, at, unit);
        at += unit.length;
    }
    return at;
}

std::string_view ellipsisPart(std::size_t maxCharacters) {
    return kSafeTextEllipsis.substr(0, maxCharacters < kSafeTextEllipsis.size() ? maxCharacters : kSafeTextEllipsis.size());
}

}  // namespace

std::string safeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = nextUnit(text, at);
        appendUnit(out, text, at, unit);
        at += unit.length;
    }
    return out;
}

std::size_t safeTextWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = nextUnit(text, at);
        width += unitWidth(unit);
        at += unit.length;
    }
    return width;
}

std::string safeTextCut(std::string_view text, std::size_t maxCharacters) {
    std::string out;
    if (safeTextWidth(text) <= maxCharacters) return safeText(text);
    if (maxCharacters <= kSafeTextEllipsis.size()) return std::string(ellipsisPart(maxCharacters));
    appendHead(out, text, maxCharacters - kSafeTextEllipsis.size());
    out.append(kSafeTextEllipsis);
    return out;
}

std::string safeTextElided(std::string_view text, std::size_t maxCharacters) {
    if (safeTextWidth(text) <= maxCharacters) return safeText(text);
    if (maxCharacters <= kSafeTextEllipsis.size()) return std::string(ellipsisPart(maxCharacters));
    const std::size_t budget = maxCharacters - kSafeTextEllipsis.size();
    const std::size_t tailBudget = budget / 2;
    std::string out;
    appendHead(out, text, budget - tailBudget);
    out.append(kSafeTextEllipsis);
    // The tail: the units of the whole text from the end, as many as fit.
    std::vector<std::pair<std::size_t, Unit>> units;
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = nextUnit(text, at);
        units.emplace_back(at, unit);
        at += unit.length;
    }
    std::size_t first = units.size(), used = 0;
    while (first > 0 && used + unitWidth(units[first - 1].second) <= tailBudget) used += unitWidth(units[--first].second);
    for (std::size_t i = first; i < units.size(); ++i) appendUnit(out, text, units[i].first, units[i].second);
    return out;
}

std::size_t utf8CutOffset(std::string_view text, std::size_t maxBytes) {
    if (maxBytes >= text.size()) return text.size();
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t codePoint = 0;
        std::size_t length = decodeUtf8(text, at, codePoint);
        if (length == 0) length = 1;
        if (at + length > maxBytes) break;
        at += length;
    }
    return at;
}

namespace {

// The masked form of one blank-free word.
std::string maskWord(std::string_view word) {
    const std::size_t scheme = word.find("://");
    std::size_t start = 0;
    if (scheme != std::string_view::npos) {
        start = scheme + 3;
    } else if (word.substr(0, 2) == "--" && word.find('=') != std::string_view::npos) {
        start = word.find('=') + 1;
    }
    const std::size_t at = word.rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(word);
    // Without a scheme only the "user:password@" form is taken for a secret.
    if (scheme == std::string_view::npos && word.substr(start, at - start).find(':') == std::string_view::npos)
        return std::string(word);
    std::string out(word.substr(0, start));
    out += "***";
    out += word.substr(at);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string maskUrlUserinfo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (isBlank(text[at])) {
            out += text[at++];
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isBlank(text[end])) ++end;
        out += maskWord(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string shownArgument(std::string_view argument) { return safeText(maskUrlUserinfo(argument)); }
