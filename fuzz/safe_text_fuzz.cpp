// Outside text made safe to show, on any bytes: the shown form is valid UTF-8
// without a control character, the cuts keep their limit and are cut from the
// shown form, masking keeps no byte of a password after "://", and escaping
// twice changes nothing more.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "frame/safe_text.h"
#include "fuzz_support.h"

namespace {

bool isShownForm(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x20 || lead == 0x7F) return false;
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint >= 0x80 && codePoint <= 0x9F) return false;
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::string text = in.ConsumeRemainingBytesAsString();

    const std::string shown = safeText(text);
    FUZZ_CHECK(isShownForm(shown));
    FUZZ_CHECK(safeText(shown) == shown);
    FUZZ_CHECK(safeTextWidth(text) == safeTextWidth(shown));
    FUZZ_CHECK(shown.find('\n') == std::string::npos);

    const std::string cut = safeTextCut(text, limit);
    const std::string elided = safeTextElided(text, limit);
    FUZZ_CHECK(isShownForm(cut) && isShownForm(elided));
    FUZZ_CHECK(safeTextWidth(cut) <= limit && safeTextWidth(elided) <= limit);
    if (safeTextWidth(text) <= limit) FUZZ_CHECK(cut == shown && elided == shown);

    const std::size_t offset = utf8CutOffset(shown, limit);
    FUZZ_CHECK(offset <= limit || offset == shown.size());
    FUZZ_CHECK(isShownForm(shown.substr(0, offset)));

    // After "://", nothing before the last '@' of the word survives.
    const std::string masked = maskUrlUserinfo(text);
    for (std::size_t scheme = masked.find("://"); scheme != std::string::npos; scheme = masked.find("://", scheme + 3)) {
        std::size_t end = scheme + 3;
        while (end < masked.size() && masked[end] != ' ' && masked[end] != '\t' && masked[end] != '\n' &&
               masked[end] != '\r' && masked[end] != '\v' && masked[end] != '\f')
            ++end;
        const std::string word = masked.substr(scheme + 3, end - scheme - 3);
        const std::size_t at = word.rfind('@');
        FUZZ_CHECK(at == std::string::npos || word.compare(0, at, "***") == 0 || word.find("://") < at);
    }
    FUZZ_CHECK(isShownForm(shownArgument(text)));
    return 0;
}
