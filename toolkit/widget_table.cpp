/*
 * Hands each input event to the widgets of a table. A press walks the table from its end, so the
 * widget painted last is asked first; the other events follow a list of pointers sorted by key
 * order, built anew for each event. Those pointers lead into the table itself, so a handler must
 * not add or remove entries while an event is being routed.
 */
#include "toolkit/widget_table.h"

#include <algorithm>

namespace {

// The entries that take keys, in key order.
std::vector<WidgetEntry*> keyOrdered(WidgetTable& table) {
    std::vector<WidgetEntry*> ordered;
    for (WidgetEntry& e : table)
        if (e.keyOrder > 0) ordered.push_back(&e);
    // Stable, so entries given the same place keep their table order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const WidgetEntry* a, const WidgetEntry* b) { return a->keyOrder < b->keyOrder; });
    return ordered;
}

} // namespace

WidgetEntry inKeyOrder(WidgetEntry entry, int place) {
    entry.keyOrder = place;
    return entry;
}

std::vector<PaintEntry> paintEntries(const WidgetTable& table) {
    std::vector<PaintEntry> entries;
    entries.reserve(table.size());
    for (const WidgetEntry& e : table) entries.push_back(e.paint);
    return entries;
}

bool routeKey(WidgetTable& table, KeySym keysym, const std::string& text) {
    for (WidgetEntry* e : keyOrdered(table))
        if (e->input.key && e->input.key(keysym, text)) return true;
    return false;
}

bool routePress(WidgetTable& table, int x, int y, int button) {
    for (auto e = table.rbegin(); e != table.rend(); ++e) {
        if (!e->input.press || !e->input.hitTest || !e->input.hitTest(x, y)) continue;
        // A refusal also ends the walk: widgets underneath are not offered the press.
        return e->input.press(x, y, button);
    }
    return false;
}

bool routeRelease(WidgetTable& table, int x, int y, int button) {
    for (WidgetEntry* e : keyOrdered(table)) {
        if (!e->input.release) continue;
        switch (e->input.release(x, y, button)) {
        case ReleaseTaken::Taken:
            return true;
        case ReleaseTaken::TakenWithoutFrame:
            // Taken, yet false: the result tells whether a frame is due, not whether a widget took
            // the release.
            return false;
        case ReleaseTaken::NotForThis:
            break;
        }
    }
    return false;
}

bool routeMotion(WidgetTable& table, int x, int y) {
    for (WidgetEntry* e : keyOrdered(table))
        if (e->input.motion && e->input.motion(x, y)) break;
    return true;
}

bool routeLeave(WidgetTable& table) {
    bool shown = false;
    // No early exit, since several widgets may have something to take down.
    for (WidgetEntry* e : keyOrdered(table))
        if (e->input.leave && e->input.leave()) shown = true;
    return shown;
}
