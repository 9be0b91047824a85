// What fstrim.service makes fstrim trim, read as systemd and fstrim read it:
// the words of an ExecStart= value (prefixes, quotes, escapes, and what
// needs expanding, which is not guessed) and fstrim's options (-a, -A,
// --listed-in, mount points, clusters, abbreviations, and what fstrim itself
// would refuse).
#include "stats/trim_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row feeds one ExecStart= value to splitExecStart and expects either the words or a refusal
// with its reason. A leading prefix is dropped from the program's path. After "@" the second word
// is the name handed to the program, so it is dropped too: "@/sbin/fstrim fstrim -a" gives
// "/sbin/fstrim" and "-a". Inside words "\s" becomes a space, "%%" a percent sign and "$$" a
// dollar sign, while a single "%i" or "$FSTRIM_OPTS" refuses the whole value.
TEST(ExecStartWords, SplitAsSystemdDoes) {
    const struct {
        const char* value;
        std::vector<std::string> words; // empty: refused
        const char* why;
    } cases[] = {
        {"/sbin/fstrim --listed-in /etc/fstab:/proc/self/mountinfo --verbose --quiet-unsupported",
         {"/sbin/fstrim", "--listed-in", "/etc/fstab:/proc/self/mountinfo", "--verbose", "--quiet-unsupported"}, ""},
        {"-/sbin/fstrim  -av", {"/sbin/fstrim", "-av"}, ""},
        {"!!/usr/sbin/fstrim -a", {"/usr/sbin/fstrim", "-a"}, ""},
        {"@/sbin/fstrim fstrim -a", {"/sbin/fstrim", "-a"}, ""},
        {"/usr/sbin/fstrim \"--listed-in=/etc/fs tab\" '/mnt/a b'", {"/usr/sbin/fstrim", "--listed-in=/etc/fs tab", "/mnt/a b"}, ""},
        {"/usr/sbin/fstrim /mnt/a\\sb 100%% $$", {"/usr/sbin/fstrim", "/mnt/a b", "100%", "$"}, ""},
        {"/sbin/fstrim -a %i", {}, "ExecStart= uses the specifier %i"},
        {"/sbin/fstrim $FSTRIM_OPTS", {}, "ExecStart= uses a variable ($FSTRIM_OPTS)"},
        {"/sbin/fstrim ${OPTS}", {}, "ExecStart= uses a variable (${OPTS})"},
        {"/sbin/fstrim -a ; /bin/true", {}, "ExecStart= holds several commands"},
        {"/sbin/fstrim \"-a", {}, "ExecStart= has an unclosed quote"},
        {"/sbin/fstrim -a \\", {}, "ExecStart= ends in a backslash"},
        {"/sbin/fstrim \\x2da", {}, "ExecStart= uses the escape \\x"},
        {"-", {}, "ExecStart= names no command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> words;
        std::string why;
        const bool split = splitExecStart(c.value, words, why);
        // An empty word list in the table stands for a refusal, so a row cannot expect a
        // successful split into no words.
        EXPECT_EQ(split, !c.words.empty()) << why;
        if (split) {
            EXPECT_EQ(words, c.words);
        } else {
            // The reason is compared exactly, but only for refusals; the empty reason in the other
            // rows is never looked at.
            EXPECT_EQ(why, c.why);
        }
    }
}

// The rows hold only what follows the program's name. A value may be attached ("-I/etc/other"),
// follow "=", or be the next word, even after a cluster such as "-vI". "--list" is accepted
// because one option starts that way, while "--ver" fits two and is refused. After "--" even "-a"
// is a mount point.
TEST(FstrimArgumentsTest, ReadAsFstrimReadsThem) {
    const struct {
        std::vector<std::string> arguments;
        bool parsed;
        // Also true when only a list is given, as with "--listed-in"; a single mount point leaves
        // it false.
        bool all;
        const char* lists; // null: none
        std::vector<std::string> mountPoints;
        bool dryRun;
        const char* why;
    } cases[] = {
        {{"--listed-in", "/etc/fstab:/proc/self/mountinfo", "--verbose", "--quiet-unsupported"}, true, true,
         "/etc/fstab:/proc/self/mountinfo", {}, false, ""},
        {{"-av"}, true, true, nullptr, {}, false, ""},
        {{"-A"}, true, true, "/etc/fstab", {}, false, ""},
        {{"--fstab", "--listed-in=/etc/other"}, true, true, "/etc/other", {}, false, ""}, // the last list wins
        {{"-I/etc/other", "-a"}, true, true, "/etc/other", {}, false, ""},
        {{"-vI", "/etc/other"}, true, true, "/etc/other", {}, false, ""},
        {{"--list=/etc/other", "--verb"}, true, true, "/etc/other", {}, false, ""}, // abbreviations
        {{"--quiet", "--all"}, true, true, nullptr, {}, false, ""},
        {{"-o", "0", "-l", "1G", "--minimum=4k", "-a"}, true, true, nullptr, {}, false, ""},
        {{"-v", "/home"}, true, false, nullptr, {"/home"}, false, ""},
        {{"--", "-a"}, true, false, nullptr, {"-a"}, false, ""},
        {{"-n", "-a"}, true, true, nullptr, {}, true, ""},
        {{"--dry-run", "/"}, true, false, nullptr, {"/"}, true, ""},
        {{"-a", "/"}, false, false, nullptr, {}, false, "fstrim would refuse its arguments"},
        {{}, false, false, nullptr, {}, false, "fstrim would refuse its arguments"},
        {{"/", "/home"}, false, false, nullptr, {}, false, "fstrim would refuse its arguments"},
        {{"--bogus", "-a"}, false, false, nullptr, {}, false, "fstrim does not know the option --bogus"},
        {{"--ver", "-a"}, false, false, nullptr, {}, false, "fstrim does not know the option --ver"}, // verbose or version
        {{"-ax"}, false, false, nullptr, {}, false, "fstrim does not know the option -x"},
        {{"-a", "--listed-in"}, false, false, nullptr, {}, false, "fstrim --listed-in lacks its value"},
        {{"--all=yes"}, false, false, nullptr, {}, false, "fstrim --all takes no value"},
        {{"--help"}, false, false, nullptr, {}, false, "fstrim --help trims nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        FstrimArguments parsed;
        std::string why;
        // A wrong verdict ends the whole test here, because the fields compared below mean
        // something only after a successful parse.
        ASSERT_EQ(parseFstrimArguments(c.arguments, parsed, why), c.parsed) << why;
        if (!c.parsed) {
            // For refused arguments only the reason counts; the other columns of such rows are
            // fillers.
            EXPECT_EQ(why, c.why);
            continue;
        }
        EXPECT_EQ(parsed.all, c.all);
        // Presence is compared on its own first: "-a" alone must leave the list unset, while "-A"
        // must set it to /etc/fstab.
        EXPECT_EQ(parsed.lists.has_value(), c.lists != nullptr);
        // Both sides are checked before use, so a mismatch in presence is reported above without
        // reading an empty optional or a null pointer.
        if (c.lists && parsed.lists) {
            EXPECT_EQ(*parsed.lists, c.lists);
        }
        EXPECT_EQ(parsed.mountPoints, c.mountPoints);
        EXPECT_EQ(parsed.dryRun, c.dryRun);
    }
}

} // namespace
