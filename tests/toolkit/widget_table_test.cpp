// The widget table's router on a table of recording entries: keys, releases
// and motions in key order (whatever the painting order), presses to the
// frontmost widget under the pointer, the pointer's leaving to all, and
// where each kind of routing stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/widget_table.h"

namespace {

// An entry that records what reached it and answers as told. Its rectangle
// is its hit test.
struct Recorder {
    std::string name;
    // All four edges belong to the rectangle, as the comparisons in the hit test show.
    int left, top, right, bottom;
    bool takesKeys = false;
    // Three answers are possible: not taken, taken, and taken without need of a new frame. The
    // last stops the routing just as taken does, but the router then answers false.
    ReleaseTaken release = ReleaseTaken::NotForThis;
    bool followsPointer = false;
    bool takesPress = true;
    bool showsPointer = false; // shows something that follows the pointer
};

// The handlers keep their own copy of the recorder but a reference to the log, so the log must
// outlive the entry. Their return values are what the router acts on.
WidgetEntry recording(const Recorder& r, std::vector<std::string>& log, int keyOrder) {
    WidgetEntry e;
    // Places the entry among the receivers of keys, releases, motions and leaving; 0 keeps it out
    // of them.
    e.keyOrder = keyOrder;
    e.input.hitTest = [r](int x, int y) { return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom; };
    e.input.key = [r, &log](KeySym, const std::string& text) {
        log.push_back(r.name + " key " + text);
        return r.takesKeys;
    };
    e.input.press = [r, &log](int, int, int) {
        log.push_back(r.name + " press");
        return r.takesPress;
    };
    e.input.release = [r, &log](int, int, int) {
        log.push_back(r.name + " release");
        return r.release;
    };
    e.input.motion = [r, &log](int, int) {
        log.push_back(r.name + " motion");
        return r.followsPointer;
    };
    e.input.leave = [r, &log] {
        log.push_back(r.name + " leave");
        return r.showsPointer;
    };
    return e;
}

} // namespace

TEST(WidgetTableRouting, EachKindOfInputInItsOrder) {
    struct Case {
        const char* what;
        // The last entry is painted last and is therefore the frontmost for presses.
        std::vector<std::pair<Recorder, int>> table; // in painting order, with the key order
        int x, y;
        // For keys and presses, whether a widget took the input; for the other kinds, whether a
        // new frame is wanted.
        bool answer;
        std::vector<std::string> log;
        char kind; // k key, p press, r release, m motion, l leave
    };
    // The two overlap from 50 to 100: (60, 60) is in both, (20, 20) in back alone and (200, 200)
    // in neither.
    const Recorder back{"back", 0, 0, 100, 100};
    const Recorder front{"front", 50, 50, 150, 150};
    // The variants are copies that keep their name, so the expected logs say front or back
    // whichever variant is in the table.
    Recorder taker = front;
    taker.takesKeys = true;
    Recorder quiet = back;
    quiet.release = ReleaseTaken::TakenWithoutFrame;
    Recorder releaser = front;
    releaser.release = ReleaseTaken::Taken;
    Recorder follower = back;
    follower.followsPointer = true;
    Recorder refuser = front;
    refuser.takesPress = false;
    Recorder crosshair = front;
    crosshair.showsPointer = true;
    // The key orders often run against the painting order, so a router that mixed up the two would
    // give a different log.
    const std::vector<Case> cases{
        {"keys follow the key order, not the painting order", {{back, 2}, {front, 1}}, 0, 0, false,
         {"front key a", "back key a"}, 'k'},
        {"the first taker ends the key's way", {{back, 2}, {taker, 1}}, 0, 0, true, {"front key a"}, 'k'},
        {"a widget outside the key order gets no key", {{back, 0}, {front, 1}}, 0, 0, false, {"front key a"}, 'k'},
        {"a press goes to the frontmost under the pointer", {{back, 1}, {front, 2}}, 60, 60, true, {"front press"}, 'p'},
        {"a press beside the front one goes to the one under it", {{back, 1}, {front, 2}}, 20, 20, true,
         {"back press"}, 'p'},
        {"a press the frontmost refuses goes nowhere else", {{back, 1}, {refuser, 2}}, 60, 60, false,
         {"front press"}, 'p'},
        {"a press on no widget", {{back, 1}, {front, 2}}, 200, 200, false, {}, 'p'},
        {"releases in key order until one takes it", {{releaser, 2}, {back, 1}}, 0, 0, true,
         {"back release", "front release"}, 'r'},
        {"a release taken without a frame goes no further", {{releaser, 2}, {quiet, 1}}, 0, 0, false,
         {"back release"}, 'r'},
        {"a motion stops at the first that follows the pointer, and always asks for a frame",
         {{front, 3}, {follower, 1}, {releaser, 2}}, 0, 0, true, {"back motion"}, 'm'},
        {"a motion nobody follows is offered to all", {{front, 2}, {back, 1}}, 0, 0, true,
         {"back motion", "front motion"}, 'm'},
        {"the pointer's leaving reaches all in key order, past the one that showed something",
         {{crosshair, 1}, {follower, 2}}, 0, 0, true, {"front leave", "back leave"}, 'l'},
        {"a leaving that took nothing away asks for no frame", {{front, 2}, {back, 1}, {crosshair, 0}}, 0, 0,
         false, {"back leave", "front leave"}, 'l'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log for the case; the entries made below write into it while the input is
        // routed.
        std::vector<std::string> log;
        WidgetTable table;
        for (const auto& [recorder, order] : c.table) table.push_back(recording(recorder, log, order));
        bool answer = false;
        switch (c.kind) {
        case 'k':
            // The recorders ignore the key symbol and log the text, hence "key a".
            answer = routeKey(table, 'a', "a");
            break;
        case 'p':
            answer = routePress(table, c.x, c.y, 1);
            break;
        case 'r':
            answer = routeRelease(table, c.x, c.y, 1);
            break;
        case 'l':
            answer = routeLeave(table);
            break;
        default:
            answer = routeMotion(table, c.x, c.y);
            break;
        }
        // The answer alone would not show where the routing stopped; the log gives the receivers
        // and their order.
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(log, c.log);
    }
}

TEST(WidgetTableRouting, EntriesWithoutHandlersAreSkipped) {
    std::vector<std::string> log;
    WidgetTable table;
    table.push_back(recording(Recorder{"under", 0, 0, 100, 100}, log, 1));
    // It has no hit test, so the press at (10, 10) must pass through to the entry below although
    // this one is in front.
    table.push_back(WidgetEntry{}); // a label over it: painted, no input
    // Puts the label into the key order, so that it is passed over for its missing handlers and
    // not for an order of 0.
    table.back().keyOrder = 2;
    EXPECT_TRUE(routePress(table, 10, 10, 1));
    // The recorder below declines the key, so the router goes on to the label and has to cope with
    // the missing handler.
    EXPECT_FALSE(routeKey(table, 'a', "a"));
    EXPECT_FALSE(routeRelease(table, 10, 10, 1));
    EXPECT_TRUE(routeMotion(table, 10, 10));
    EXPECT_EQ(log, (std::vector<std::string>{"under press", "under key a", "under release", "under motion"}));
    // Painting does not depend on input handlers: the label is among the entries to paint.
    EXPECT_EQ(paintEntries(table).size(), table.size());
}
