/*
 * Paints a list of rows as a report with column headers, as small or large rows or as a grid of
 * icons, and handles its pointer and keys. Each view style has its own geometry, which the
 * painting, the hit testing and the count of visible rows must share, or a press selects another
 * row than the one under the pointer. A paint stores the rows it drew and a key of everything
 * else; a later comparison with that record yields the cells that changed, and a partial paint
 * redraws just the steps that reach them. That works for the report style alone; the other styles
 * are painted whole. Presses and keys change the selection and the first shown row, then call the
 * list's callback.
 */
#include "widgets/list_view.h"

#include <X11/keysym.h>

#include <algorithm>

#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/draw_steps.h"
#include "toolkit/frame_painter.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr KeySym kNavLeft = XK_Left;
constexpr KeySym kNavUp = XK_Up;
constexpr KeySym kNavRight = XK_Right;
constexpr KeySym kNavDown = XK_Down;

// An icon is centred in its row's height: (20 - 14) / 2 leaves 3 pixels above a small one, (30 -
// 22) / 2 leaves 4 above a large one.
constexpr int kSmallRowHeight = 20;
constexpr int kSmallIconSize = 14;
constexpr int kLargeRowHeight = 30;
constexpr int kLargeIconSize = 22;
// The box sits 20 pixels into the inner cell, and 20 + 34 + 20 makes the inner width of 74. The
// inner size is what a selected icon's fill covers.
constexpr int kIconBoxSize = 34;
constexpr int kIconCellInnerWidth = 74;
constexpr int kIconCellInnerHeight = 62;

int listWidth(const ListView& list) { return list.base.right - list.base.left; }
int listHeight(const ListView& list) { return list.base.bottom - list.base.top; }
// Signed, so that it compares directly with topIndex and selectedIndex, which the code also tests
// for negative values.
int rowCount(const ListView& list) { return static_cast<int>(list.rows.size()); }

// The sizes are cast to unsigned for Xlib, where a negative one would turn into a huge rectangle,
// so empty and negative sizes return first. The colour stays set in the graphics context
// afterwards: whoever draws next in another colour has to set it.
void fillArea(DrawContext& dc, Rgb colour, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, colour));
    XFillRectangle(dc.display, dc.drawable, dc.gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// A style without a font counts as having no ascent and no descent, so the baseline sums below
// still work.
int fontAscent(const Style& style) { return style.font ? style.font->ascent : 0; }
int fontDescent(const Style& style) { return style.font ? style.font->descent : 0; }

// Declared early because the paint stores this key in painted.rest; listChangedCells compares it
// with a fresh one to learn whether anything but the rows changed.
std::string keyWithoutRows(const ListView& list);

constexpr int kTooltipLineHeight = 15;

// Measures the tooltip with the style's real font, unlike the callers that pass null and ask only
// whether and where one shows. It must be drawn after the rows, since its box covers them.
void paintTooltip(DrawContext& dc, const ListView& list, const Style& style, const std::vector<FrameArea>* areas) {
    const std::optional<ListTooltip> tip = listTooltip(list, style.font);
    if (!tip || !reachesAreas(FrameArea{tip->left, tip->top, tip->left + tip->width, tip->top + tip->height}, areas))
        return;
    fillArea(dc, list.backgroundColour, tip->left, tip->top, tip->width, tip->height);
    XSetForeground(dc.display, dc.gc, style.framePixel);
    // XDrawRectangle covers one pixel more than the width and height it is given, so one less
    // keeps the border inside the tooltip's box.
    XDrawRectangle(dc.display, dc.drawable, dc.gc, tip->left, tip->top, static_cast<unsigned>(tip->width - 1),
                   static_cast<unsigned>(tip->height - 1));
    for (std::size_t i = 0; i < tip->lines.size(); ++i)
        drawText(dc, style, tip->left + 5, tip->top + 3 + static_cast<int>(i) * kTooltipLineHeight + fontAscent(style),
                 tip->lines[i]);
}

// The selected row's fill in a report, when that row is shown: painted over
// the list's background, the header's panels and its row.
std::optional<FrameArea> selectedRowFill(const ListView& list) {
    // Takes the row's place from its distance to topIndex. With the list's top at 0, a header of
    // 24, rows of 20, topIndex 3 and row 5 selected, the line is 2 and the fill starts at 24 + 2 +
    // 40 = 66. The fill is inset by 2 on both sides, so a list no wider than 4 has none.
    const int n = visibleRowCount(list);
    const int selectedLine = list.selectedIndex - list.topIndex;
    if (list.viewStyle != ViewStyle::Report || n <= 0 || list.topIndex < 0 || selectedLine < 0 ||
        selectedLine >= n || list.selectedIndex >= rowCount(list) || list.rowHeight <= 0 || listWidth(list) <= 4)
        return std::nullopt;
    const int ry = list.base.top + list.headerHeight + 2 + selectedLine * list.rowHeight;
    return FrameArea{list.base.left + 2, ry, list.base.right - 2, ry + list.rowHeight};
}

// Draws the header, then the rows from top to bottom, then the tooltip. Each step is first tested
// against the areas, and a step that reaches one is drawn in full, not cut to it. Null areas mean
// a whole paint.
void paintReport(DrawContext& dc, ListView& list, const Style& style, const std::vector<FrameArea>* areas) {
    const Widget& w = list.base;
    const int x = w.left;
    const int y = w.top;
    const int ascent = fontAscent(style);
    const int descent = fontDescent(style);
    // Lines of the style's width reach this far around their path.
    const int reach = std::max(1, style.lineWidth);
    const int n = visibleRowCount(list);

    // The selected row's fill, painted after the header, covers whatever lay
    // in it: an area wholly inside it (a changed cell of the busiest device,
    // which is selected first) shows nothing of the header panels, though a
    // smooth panel's shadow reaches into the first row.
    const std::vector<FrameArea>* headerAreas = areas;
    std::vector<FrameArea> outsideSelection;
    const std::optional<FrameArea> selected = selectedRowFill(list);
    if (areas && selected) {
        const FrameArea& selection = *selected;
        for (const FrameArea& a : *areas)
            if (!areaInside(a, selection)) outsideSelection.push_back(a);
        headerAreas = &outsideSelection;
    }

    for (std::size_t i = 0; i < list.columns.size(); ++i) {
        const int cx = columnLeft(list, i);
        const int right = cx + list.columns[i].width;
        // The panel's outline lies on its edges: lines of the style's width
        // reach no further than `reach` beyond them, so a changed cell of the
        // first row, just below, does not bring the panels back.
        FrameArea panel = grownArea(cx, y + 1, right, y + list.headerHeight, reach);
        // A smooth panel casts a shadow beyond its outline, so its box grows to the wider of the
        // two reaches on each side. Without this, an area touching the shadow alone would be left
        // without it.
        if (smoothActive()) {
            const ShapeReach r = smoothShapeReach();
            panel = FrameArea{std::min(panel.left, cx - r.left), std::min(panel.top, y + 1 - r.top),
                              std::max(panel.right, right + r.right + 1),
                              std::max(panel.bottom, y + list.headerHeight + r.bottom + 1)};
        }
        if (reachesAreas(panel, headerAreas))
            drawPanel(dc, style, cx, y + 1, right, y + list.headerHeight);
        const int tx = cx + scaled(5);
        // Centres ascent plus descent in the panel. With a header of 24, ascent 12 and descent 3,
        // (24 + 12 - 3 - 1) / 2 = 16 puts the baseline at y + 17: the text spans y + 5 to y + 20,
        // in the middle of a panel from y + 1 to y + 24.
        const int baseline = y + 1 + (list.headerHeight + ascent - descent - 1) / 2;
        if (reachesAreas(textReach(style, tx, baseline, list.columns[i].title), headerAreas))
            drawText(dc, style, tx, baseline, list.columns[i].title);
    }

    // The count is zero or negative when the list is too low for one row under its header; a
    // negative topIndex would index before the first row.
    if (n <= 0 || list.topIndex < 0) return;
    // For the columns that lose a cell's middle: where their cells differ,
    // which a shortened cell keeps.
    std::vector<std::size_t> commonStart(list.columns.size(), 0);
    std::vector<std::size_t> commonEnd(list.columns.size(), 0);
    // The common parts are taken over all rows, not just the shown ones. A row too short to have
    // this column is left out.
    for (std::size_t j = 0; j < list.columns.size(); ++j) {
        if (!list.columns[j].elideMiddle) continue;
        std::vector<const std::string*> column;
        for (const std::vector<std::string>& row : list.rows)
            if (j < row.size()) column.push_back(&row[j]);
        differingPart(column, commonStart[j], commonEnd[j]);
    }
    // Turns the column's common lengths into this cell's own core. For "host-12.lan/eth0" with 5
    // common bytes at the start and 4 at the end, the last '/' is at 11, so coreEnd is 7 and the
    // core is "12". The std::min calls keep the unsigned subtraction from wrapping and the core's
    // start from passing its end.
    auto fitCell = [&](const std::string& cell, std::size_t j, int available) {
        if (!list.columns[j].elideMiddle) return fitText(cell, style.font, available);
        const std::size_t slash = cell.rfind('/');
        const std::size_t head = slash == std::string::npos ? cell.size() : slash;
        const std::size_t coreEnd = head - std::min(head, commonEnd[j]);
        return fitTextAround(cell, style.font, available, std::min(commonStart[j], coreEnd), coreEnd);
    };
    for (int k = 0; k < n && list.topIndex + k < rowCount(list); ++k) {
        const int r = list.topIndex + k;
        const int ry = y + list.headerHeight + 2 + k * list.rowHeight;
        // The row's fill, its grid line below it and its cells' texts.
        const FrameArea rowBox{x, ry - reach, w.right + reach + 1, ry + list.rowHeight + reach + 1};
        if (!reachesAreas(rowBox, areas)) continue;
        // The fill and the line are each left out where no area reaches
        // them: a changed cell's clip would keep none of their pixels.
        if (r == list.selectedIndex && selected && reachesAreas(*selected, areas))
            fillArea(dc, list.selectionColour, selected->left, selected->top, selected->right - selected->left,
                     selected->bottom - selected->top);
        // A line of width lw along row lineY covers the rows from lineY -
        // lw / 2 to lineY + (lw + 1) / 2 (exclusive): the pixels whose
        // centres lie within half its width, the upper edge taken.
        const int lineY = ry + list.rowHeight;
        const int lineWidth = std::max(1, style.lineWidth);
        if (reachesAreas(FrameArea{x + 2 - reach, lineY - lineWidth / 2, w.right - 2 + reach + 1, lineY + (lineWidth + 1) / 2},
                         areas)) {
            // Set again for each line, because fillArea may just have left the selection colour in
            // the graphics context.
            XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, list.gridColour));
            drawLineSegments(dc, {XSegment{static_cast<short>(x + 2), static_cast<short>(lineY),
                                           static_cast<short>(w.right - 2), static_cast<short>(lineY)}});
        }

        const std::vector<std::string>& cells = list.rows[static_cast<std::size_t>(r)];
        const int baseline = ry + (list.rowHeight + ascent - descent) / 2;
        // A row may have fewer cells than there are columns, which leaves the rest blank, or more,
        // which are not drawn here but become the tooltip's lines.
        for (std::size_t j = 0; j < list.columns.size() && j < cells.size(); ++j) {
            // Text starts 5 in from the column's left edge, which leaves 3 at its right. At a
            // scale of 1, a column of 16 leaves 8 and is drawn; one of 15 leaves 7 and stays
            // empty.
            const int available = list.columns[j].width - scaled(8);
            if (available <= scaled(7)) continue;
            const int cx = columnLeft(list, j) + scaled(5);
            if (areas) {
                // A shown cell is no wider than it may be, or than "..",
                // which is what is left of a cell that fits nowhere.
                FrameArea box = textReach(style, cx, baseline, "..");
                box.right = std::max(box.right, textReach(style, cx + available, baseline, std::string()).right);
                if (!reachesAreas(box, areas)) continue;
            }
            // Fitting measures the text again for each byte it drops, so it waits until the cell
            // is known to reach an area.
            drawText(dc, style, cx, baseline, fitCell(cells[j], j, available));
        }
    }
    paintTooltip(dc, list, style, areas);
}

// Draws both plain list styles, which differ only in row height rh and icon size s and show each
// row's first cell alone. The text starts 6 pixels after the icon: with s of 22 the icon spans x +
// 6 to x + 28 and the text begins at x + 34. The heights come from the constants, not from
// list.rowHeight.
void paintRowList(DrawContext& dc, ListView& list, const Style& style, int rh, int s) {
    const Widget& w = list.base;
    const int x = w.left;
    const int n = visibleRowCount(list);
    if (n <= 0 || list.topIndex < 0) return;
    for (int k = 0; k < n && list.topIndex + k < rowCount(list); ++k) {
        const int r = list.topIndex + k;
        const int ry = w.top + 2 + k * rh;
        if (r == list.selectedIndex) fillArea(dc, list.selectionColour, x + 2, ry, listWidth(list) - 4, rh);
        const int iconTop = ry + (rh - s) / 2;
        drawPanel(dc, style, x + 6, iconTop, x + 6 + s, iconTop + s);
        const std::vector<std::string>& cells = list.rows[static_cast<std::size_t>(r)];
        if (!cells.empty())
            drawText(dc, style, x + s + 12, ry + (rh + fontAscent(style) - fontDescent(style)) / 2, cells[0]);
    }
}

void paintIcons(DrawContext& dc, ListView& list, const Style& style) {
    const Widget& w = list.base;
    const int perLine = iconsPerLine(list);
    for (int r = 0; r < rowCount(list); ++r) {
        const int cx = w.left + 4 + (r % perLine) * kIconCellWidth;
        const int cy = w.top + 4 + (r / perLine) * kIconCellHeight;
        // Stops at the first line that would cross the bottom edge. Rows after it lie on the same
        // line or lower, so none of them could fit.
        if (cy + kIconCellHeight > w.bottom) break;
        if (r == list.selectedIndex)
            fillArea(dc, list.selectionColour, cx, cy, kIconCellInnerWidth, kIconCellInnerHeight);
        drawPanel(dc, style, cx + 20, cy + 3, cx + 20 + kIconBoxSize, cy + 3 + kIconBoxSize);
        const std::vector<std::string>& cells = list.rows[static_cast<std::size_t>(r)];
        if (cells.empty()) continue;
        // Strict fitting keeps the name below 69 pixels, inside the inner width of 74, unless even
        // ".." is wider than that.
        const std::string shown = fitText(cells[0], style.font, 69, true);
        const int t = textWidth(style.font, shown);
        // Centres the name across the inner cell and within the 22 pixels from cy + 40 to cy + 62,
        // the inner cell's bottom; the icon box ends above that, at cy + 37.
        drawText(dc, style, cx + floorDiv(kIconCellInnerWidth - t, 2),
                 cy + 40 + floorDiv(22 + fontAscent(style) - fontDescent(style), 2), shown);
    }
}

} // namespace

// Starts the list with three columns, 130 + 70 + 110 = 310 pixels in all, and six sample rows. A
// caller with its own data has to call clearColumns and clearRows first, or its columns and rows
// are added behind these.
ListView makeListView(int x, int y, int width, int height, const Theme* theme) {
    ListView list;
    list.base = makeWidget(x, y, width, height, "TListView", "TListView");
    if (theme) {
        list.backgroundColour = theme->palette.background;
        list.gridColour = theme->palette.border;
        list.disabledTextColour = theme->palette.muted;
    }
    addColumn(list, "Name", 130);
    addColumn(list, "Size", 70);
    addColumn(list, "Type", 110);
    addRow(list, {"alpha.txt", "12 KB", "Text file"});
    addRow(list, {"beta.png", "340 KB", "PNG image"});
    addRow(list, {"gamma.cpp", "8 KB", "C++ source"});
    addRow(list, {"delta.zip", "1.2 MB", "Archive"});
    addRow(list, {"epsilon", "-", "Folder"});
    addRow(list, {"zeta.dat", "96 KB", "Data file"});
    return list;
}

// Only the title and width are given; the column's other fields, such as elideMiddle, keep their
// defaults until the caller sets them.
void addColumn(ListView& list, const std::string& title, int width) { list.columns.push_back({title, width}); }

// Leaves the rows in place. While there are no columns, each cell of a row counts as lying beyond
// them, which is what listTooltip takes its lines from.
void clearColumns(ListView& list) { list.columns.clear(); }

void addRow(ListView& list, const std::vector<std::string>& cells) { list.rows.push_back(cells); }

// Index 0 names no row while the list is empty, so code that uses selectedIndex has to check it
// against the row count. The selection callback is not called.
void clearRows(ListView& list) {
    list.rows.clear();
    list.selectedIndex = 0;
    list.topIndex = 0;
}

// Drops bytes from the end until the rest plus ".." fits. At 10 pixels a character and a limit of
// 60, "alpha.txt" becomes "alph.."; with strict set, the width must stay below 60 and it becomes
// "alp..". When nothing fits the result is a bare "..", which may be wider than the limit.
std::string fitText(const std::string& text, const XFontStruct* font, int limit, bool strict) {
    auto fits = [&](const std::string& s) {
        const int width = textWidth(font, s);
        return strict ? width < limit : width <= limit;
    };
    if (fits(text)) return text;
    std::string copy = text;
    while (!copy.empty()) {
        if (fits(copy + "..")) break;
        copy.pop_back();
    }
    return copy + "..";
}

// Shortens the part before the last '/' from its middle outwards and keeps what follows whole as
// long as it can. With room for 11 equal characters, "abcdefgh/eth0" starts as "abcd..efgh/eth0"
// and loses d, e, c and f in turn, ending as "ab..gh/eth0". Without a '/', or with nothing before
// it, there is no middle to cut and the end is cut instead.
std::string fitTextMiddle(const std::string& text, const XFontStruct* font, int limit) {
    if (textWidth(font, text) <= limit) return text;
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0) return fitText(text, font, limit);
    // head + ".." + middleTail + tail, where tail starts at the last '/'.
    const std::string tail = text.substr(slash);
    std::size_t headEnd = (slash + 1) / 2; // the head keeps text[0, headEnd)
    std::size_t tailStart = headEnd;       // the kept part before the '/' is text[tailStart, slash)
    auto shown = [&] { return text.substr(0, headEnd) + ".." + text.substr(tailStart, slash - tailStart) + tail; };
    bool fromHead = true;
    while (textWidth(font, shown()) > limit && (headEnd > 0 || tailStart < slash)) {
        // The two sides give up a character in turn; once one side is used up, the other gives the
        // rest. The loop's condition ensures that one of them still has a character to give.
        if ((fromHead && headEnd > 0) || tailStart >= slash)
            --headEnd;
        else
            ++tailStart;
        fromHead = !fromHead;
    }
    const std::string result = shown();
    // A result that is still too wide has lost everything before the '/', so the tail itself is
    // now cut at its end.
    return textWidth(font, result) <= limit ? result : fitText(".." + tail, font, limit);
}

// Keeps the core, text[coreStart, coreEnd), and the part from the last '/', and gives up what
// follows the core before what precedes it. For "host-12.lan/eth0" with the core "12" and room for
// 13 equal characters, ".lan" goes first, then "hos", which gives "..t-12../eth0". An empty core,
// or one reaching past the '/', falls back to fitTextMiddle.
std::string fitTextAround(const std::string& text, const XFontStruct* font, int limit, std::size_t coreStart,
                          std::size_t coreEnd) {
    if (textWidth(font, text) <= limit) return text;
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos || coreEnd > slash || coreStart >= coreEnd) return fitTextMiddle(text, font, limit);
    std::size_t before = coreStart;      // characters kept of what precedes the core (its end)
    std::size_t after = slash - coreEnd; // characters kept of what follows it (its start)
    auto shown = [&] {
        return (before < coreStart ? ".." : "") + text.substr(coreStart - before, before + (coreEnd - coreStart) + after) +
               (after < slash - coreEnd ? ".." : "") + text.substr(slash);
    };
    // The first character dropped on a side brings in "..", so the text can grow for a step before
    // it shrinks: dropping only the "n" of ".lan" makes 17 characters out of 16. The loop
    // therefore measures after each step rather than working out how many to drop.
    while (textWidth(font, shown()) > limit && (after > 0 || before > 0)) {
        if (after > 0)
            --after;
        else
            --before;
    }
    std::string result = shown();
    if (textWidth(font, result) <= limit) return result;
    // Not even the differing part fits: it keeps its start (a host's number).
    const std::string lead = coreStart > 0 ? ".." : "";
    // Tries the core one character shorter each time, down to a single one: a core of 3 is tried
    // at 2 and then at 1. The whole core has just failed, and a core of 1 skips the loop.
    for (std::size_t kept = coreEnd - coreStart; kept-- > 1;) {
        result = lead + text.substr(coreStart, kept) + ".." + text.substr(slash);
        if (textWidth(font, result) <= limit) return result;
    }
    return fitTextMiddle(text, font, limit);
}

// Counts the bytes that all cells share at the start and at the end of their part before the last
// '/'. "host-12.lan/eth0" and "host-34.lan/eth1" give 5 and 4. Fewer than two cells give 0 and 0,
// so the whole part counts as differing; identical parts are all common start, which leaves an
// empty core and sends fitTextAround to fitTextMiddle.
void differingPart(const std::vector<const std::string*>& cells, std::size_t& commonStart, std::size_t& commonEnd) {
    commonStart = 0;
    commonEnd = 0;
    if (cells.size() < 2) return;
    // These views point into the cells' own strings, so the pointers must not be null and the
    // strings must not change during the call.
    std::vector<std::string_view> heads;
    for (const std::string* cell : cells) {
        const std::size_t slash = cell->rfind('/');
        heads.push_back(std::string_view(*cell).substr(0, slash == std::string::npos ? cell->size() : slash));
    }
    std::size_t shortest = heads[0].size();
    for (std::string_view h : heads) shortest = std::min(shortest, h.size());
    // The index is a function of the view, so that one comparison serves both directions: the same
    // offset from the start, or the same distance from each part's own end.
    auto sameAt = [&](auto index) {
        for (std::string_view h : heads)
            if (h[index(h)] != heads[0][index(heads[0])]) return false;
        return true;
    };
    while (commonStart < shortest && sameAt([&](std::string_view) { return commonStart; })) ++commonStart;
    // Bounded by what the start left of the shortest part, so that the two counts never overlap.
    // "a1" and "a11" have a common start of 2, and without the bound their last "1" would be
    // counted again as a common end.
    while (commonEnd < shortest - commonStart &&
           sameAt([&](std::string_view h) { return h.size() - 1 - commonEnd; }))
        ++commonEnd;
}

int listRowHeight(const ListView& list) {
    switch (list.viewStyle) {
    case ViewStyle::Report: return list.rowHeight;
    case ViewStyle::LargeList: return kLargeRowHeight;
    case ViewStyle::Icons: return kIconCellHeight;
    case ViewStyle::SmallList: break;
    }
    return kSmallRowHeight;
}

// Counts whole rows only; a row cut off at the bottom is neither drawn nor counted. A report 200
// high with a header of 24 and rows of 20 shows (200 - 24 - 4) / 20 = 8. A list that is too low
// can give zero or less in the row styles, so callers have to test for that.
int visibleRowCount(const ListView& list) {
    const int h = listHeight(list);
    switch (list.viewStyle) {
    case ViewStyle::Report:
        // A zero or negative row height would divide by zero; such a list shows no rows.
        if (list.rowHeight <= 0) return 0;
        return (h - list.headerHeight - 4) / list.rowHeight;
    case ViewStyle::Icons: return std::max(0, (h - 4) / kIconCellHeight) * iconsPerLine(list);
    case ViewStyle::LargeList: return (h - 4) / kLargeRowHeight;
    case ViewStyle::SmallList: break;
    }
    return (h - 4) / kSmallRowHeight;
}

// At least 1, even for a list narrower than one cell, because paintIcons divides by it.
int iconsPerLine(const ListView& list) { return std::max(1, listWidth(list) / kIconCellWidth); }

// Sums the widths before the column, after a margin of 2. With the left edge at 0 and widths of
// 130 and 70, column 2 starts at 202. An index past the last column gives the last one's right
// edge.
int columnLeft(const ListView& list, std::size_t column) {
    int cx = list.base.left + 2;
    for (std::size_t i = 0; i < column && i < list.columns.size(); ++i) cx += list.columns[i].width;
    return cx;
}

// Inverts the layout of the paint functions, so the offsets here must change together with theirs.
// The result may lie past the last row, and callers have to check it. In a report at top 0 with a
// header of 24, rows of 20 and topIndex 3, py 70 gives (70 - 24 - 2) / 20 = 2 and so row 5.
int rowAtPoint(const ListView& list, int px, int py) {
    const int x = list.base.left;
    const int y = list.base.top;
    switch (list.viewStyle) {
    case ViewStyle::Report:
        if (py < y + list.headerHeight) return kNoRowAtPoint;
        if (list.rowHeight <= 0) return kNoRowAtPoint;
        return (py - y - list.headerHeight - 2) / list.rowHeight + list.topIndex;
    case ViewStyle::Icons: {
        const int col = (px - x - 4) / kIconCellWidth;
        const int line = (py - y - 4) / kIconCellHeight;
        if (col < 0 || line < 0) return kNoRowAtPoint;
        const int perLine = iconsPerLine(list);
        if (col >= perLine) return kNoRowAtPoint;
        return line * perLine + col;
    }
    case ViewStyle::LargeList: return (py - y - 2) / kLargeRowHeight + list.topIndex;
    case ViewStyle::SmallList: break;
    }
    return (py - y - 2) / kSmallRowHeight + list.topIndex;
}

// Returns whether the press was taken. A press on the header or below the last row still gives the
// list the focus and counts as taken, but leaves the selection alone. Pressing the row that is
// already selected calls the callback again.
bool pressListView(ListView& list, int px, int py, int pointerButton) {
    Widget& w = list.base;
    if (!w.visible) return false;
    if (!pointerOnWidget(w, px, py) || !w.enabled || pointerButton != 1) return false;
    w.focused = true;
    const int r = rowAtPoint(list, px, py);
    if (r < 0 || r >= rowCount(list)) return true;
    list.selectedIndex = r;
    if (list.onSelectionChanged) list.onSelectionChanged();
    return true;
}

// Returns false for keys it does not use and while the list is unfocused, disabled or empty. In
// the icon grid Up and Down step a whole line; in the other styles they do the same as Left and
// Right. The step is clamped to the ends: with 7 icons, 3 to a line, Down from row 5 lands on row
// 6. The callback runs even when the clamp leaves the selection where it was.
bool moveSelection(ListView& list, KeySym keysym) {
    const Widget& w = list.base;
    if (!w.focused || !w.enabled || list.rows.empty()) return false;
    int step = 1;
    if (list.viewStyle == ViewStyle::Icons && (keysym == kNavUp || keysym == kNavDown)) step = iconsPerLine(list);
    if (keysym == kNavLeft || keysym == kNavUp) {
        list.selectedIndex = std::max(0, list.selectedIndex - step);
    } else if (keysym == kNavRight || keysym == kNavDown) {
        list.selectedIndex = std::min(list.selectedIndex + step, rowCount(list) - 1);
    } else {
        return false;
    }
    // Scrolls before the callback, so that the callback sees selectedIndex and topIndex already in
    // step.
    ensureSelectionVisible(list);
    if (list.onSelectionChanged) list.onSelectionChanged();
    return true;
}

// Moves topIndex as little as needed to show the selection. With 8 visible rows from row 0,
// selecting row 10 gives topIndex 3, which shows rows 3 to 10. The icon grid is left out because
// it is laid out without topIndex.
void ensureSelectionVisible(ListView& list) {
    if (list.viewStyle != ViewStyle::SmallList && list.viewStyle != ViewStyle::LargeList &&
        list.viewStyle != ViewStyle::Report)
        return;
    const int n = visibleRowCount(list);
    if (list.selectedIndex < list.topIndex) list.topIndex = list.selectedIndex;
    if (list.selectedIndex >= list.topIndex + n) list.topIndex = list.selectedIndex - n + 1;
}

// Returns whether the tooltip appeared, vanished, moved or changed its text, found by working it
// out before and after the new position is stored.
bool listPointerMoved(ListView& list, int px, int py) {
    const std::optional<ListTooltip> before = listTooltip(list, nullptr);
    // A list without tooltips does not follow the pointer: its paint key
    // stays as it is while the pointer moves.
    if (list.cellTooltips && pointerOnWidget(list.base, px, py)) {
        list.pointerX = px;
        list.pointerY = py;
    } else {
        // A negative pointerX is what listTooltip reads as no pointer over the list.
        list.pointerX = -1;
        list.pointerY = -1;
    }
    const std::optional<ListTooltip> after = listTooltip(list, nullptr);
    if (!before || !after) return before.has_value() != after.has_value();
    return before->lines != after->lines || before->left != after->left || before->top != after->top;
}

bool listPointerLeft(ListView& list) {
    // Has to be asked before the position is cleared, since no tooltip exists afterwards.
    const bool shown = listTooltip(list, nullptr).has_value();
    list.pointerX = -1;
    list.pointerY = -1;
    return shown;
}

// A tooltip shows only in a report, over the selected row, and only when that row has more cells
// than there are columns; the extra cells are its lines. Whether it exists does not depend on the
// font, so callers that need just that pass null.
std::optional<ListTooltip> listTooltip(const ListView& list, const XFontStruct* font) {
    const Widget& w = list.base;
    if (!list.cellTooltips || !w.visible || list.viewStyle != ViewStyle::Report || list.pointerX < 0) return std::nullopt;
    const int r = rowAtPoint(list, list.pointerX, list.pointerY);
    if (r < 0 || r != list.selectedIndex || r >= rowCount(list)) return std::nullopt;
    const int k = r - list.topIndex;
    if (k < 0 || k >= visibleRowCount(list)) return std::nullopt;
    const std::vector<std::string>& cells = list.rows[static_cast<std::size_t>(r)];
    if (cells.size() <= list.columns.size()) return std::nullopt;
    ListTooltip tip;
    tip.lines.assign(cells.begin() + static_cast<std::ptrdiff_t>(list.columns.size()), cells.end());
    int widest = 0;
    for (const std::string& line : tip.lines) widest = std::max(widest, textWidth(font, line));
    // Leaves 5 pixels on each side of the text and 3 above and below the lines, matching where
    // paintTooltip draws them: two lines make 2 * 15 + 6 = 36.
    tip.width = widest + 10;
    tip.height = static_cast<int>(tip.lines.size()) * kTooltipLineHeight + 6;
    // Inside the rows area: right of and below the pointer, or left of and
    // above it where the box would cross the edge.
    const int areaLeft = w.left + 2;
    const int areaTop = w.top + list.headerHeight + 2;
    const int areaRight = w.right - 2;
    const int areaBottom = w.bottom - 2;
    tip.left = list.pointerX + 12;
    if (tip.left + tip.width > areaRight) tip.left = list.pointerX - 12 - tip.width;
    // With the pointer at 180, a height of 36 and the area's bottom at 198, the box below would
    // end at 232, so it goes above instead, from 140 to 176.
    tip.top = list.pointerY + 16;
    if (tip.top + tip.height > areaBottom) tip.top = list.pointerY - 4 - tip.height;
    // Clamped last, so the left and top edges win: a box too large for the area starts at its
    // corner and runs past the far edge.
    tip.left = std::max(tip.left, areaLeft);
    tip.top = std::max(tip.top, areaTop);
    return tip;
}

namespace {

// Paints in a fixed order: the background, the outline, then the style's content over both. The
// areas decide which steps are drawn, and only a report heeds them.
void paintListViewWithin(DrawContext& dc, ListView& list, const std::vector<FrameArea>* areas) {
    Widget& w = list.base;
    if (!w.visible) return;
    const Style style = paintStyle(dc, w, list.disabledTextColour);
    const int width = listWidth(list);
    const int height = listHeight(list);
    if (list.viewStyle != ViewStyle::Report) areas = nullptr;

    // Areas all inside the selected row's fill (a changed cell of the
    // busiest device, which is selected first) show none of the background.
    bool backgroundShows = !areas || areas->empty();
    const std::optional<FrameArea> selected = areas ? selectedRowFill(list) : std::nullopt;
    for (std::size_t i = 0; areas && i < areas->size() && !backgroundShows; ++i)
        backgroundShows = !selected || !areaInside((*areas)[i], *selected);
    if (backgroundShows) fillArea(dc, list.backgroundColour, w.left, w.top, width, height);
    // fillArea has left the background colour in the graphics context, so the frame's colour is
    // set after it and before the outline.
    XSetForeground(dc.display, dc.gc, style.framePixel);
    setLineWidth(dc.display, dc.gc, style.lineWidth);
    // The outline: left out when every area lies well inside it.
    const int reach = std::max(1, style.lineWidth) + 1;
    bool outlineShows = !areas;
    for (std::size_t i = 0; areas && i < areas->size() && !outlineShows; ++i) {
        const FrameArea& a = (*areas)[i];
        outlineShows = !(a.left >= w.left + reach && a.top >= w.top + reach && a.right <= w.left + width - 1 - reach &&
                         a.bottom <= w.top + height - 1 - reach);
    }
    if (width > 1 && height > 1 && outlineShows)
        drawOutline(dc, w.left, w.top, static_cast<unsigned>(width - 1), static_cast<unsigned>(height - 1));

    // The record takes all rows, even after a partial paint. The areas given must therefore cover
    // each cell that changed, or listChangedCells will later take a stale cell for one already
    // drawn. A hidden list returns above and keeps its old record.
    list.painted.valid = true;
    list.painted.rest = keyWithoutRows(list);
    list.painted.rows = list.rows;
    switch (list.viewStyle) {
    case ViewStyle::Report: paintReport(dc, list, style, areas); break;
    case ViewStyle::LargeList: paintRowList(dc, list, style, kLargeRowHeight, kLargeIconSize); break;
    case ViewStyle::Icons: paintIcons(dc, list, style); break;
    case ViewStyle::SmallList:
    default: paintRowList(dc, list, style, kSmallRowHeight, kSmallIconSize); break;
    }
    flushPaint(dc);
}

} // namespace

void paintListView(DrawContext& dc, ListView& list) { paintListViewWithin(dc, list, nullptr); }

// Sets no clip itself: the background, once an area needs it, is filled over the whole list while
// rows outside the areas are skipped. The caller's clip has to confine the drawing to the areas,
// or those rows would be wiped.
void paintListViewIn(DrawContext& dc, ListView& list, const std::vector<FrameArea>& areas) {
    paintListViewWithin(dc, list, &areas);
}

FrameArea listViewExtent(const ListView& list) {
    const Widget& w = list.base;
    // Icon boxes may lie anywhere inside, their shadows reaching past the edges.
    if (list.viewStyle != ViewStyle::Report) return widgetExtent(w, true);
    FrameArea area = widgetExtent(w, false);
    // Columns may run past the right edge, their header panels and cells with them.
    int columnsRight = w.left;
    for (std::size_t i = 0; i < list.columns.size(); ++i)
        columnsRight = std::max(columnsRight, columnLeft(list, i) + list.columns[i].width);
    // With the list's left edge at 10 and columns of 310 in all, the last column ends at 10 + 2 +
    // 310 = 322; a list whose right edge is at 300 still needs its extent to reach beyond that.
    area.right = std::max(area.right, columnsRight + paintMargin() + 1);
    if (smoothActive() && !list.columns.empty()) {
        // The header panels are the only smooth shapes: their shadows reach
        // around the header row alone.
        const ShapeReach r = smoothShapeReach();
        area.left = std::min(area.left, columnLeft(list, 0) - r.left);
        area.top = std::min(area.top, w.top + 1 - r.top);
        area.right = std::max(area.right, columnsRight + r.right + 1);
        area.bottom = std::max(area.bottom, w.top + list.headerHeight + r.bottom + 1);
    }
    return area;
}

namespace {

std::string keyWithoutRows(const ListView& list) { return keyOf(list, kRestKey); }

} // namespace

// Compares the rows with those of the last paint, cell by cell. No value means that the change
// cannot be told in cells and the list has to be painted whole; an empty vector means that no
// shown cell changed. The row counts must match, as both sets are indexed together.
std::optional<std::vector<FrameArea>> listChangedCells(const ListView& list) {
    const ListPaintRecord& record = list.painted;
    const Widget& w = list.base;
    if (!record.valid || !w.visible || list.viewStyle != ViewStyle::Report || record.rows.size() != list.rows.size() ||
        keyWithoutRows(list) != record.rest)
        return std::nullopt;
    // A tooltip lies over the cells: the list is painted whole while it shows.
    if (listTooltip(list, nullptr)) return std::nullopt;
    std::vector<FrameArea> cells;
    const int n = visibleRowCount(list);
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const std::vector<std::string>& now = list.rows[r];
        const std::vector<std::string>& before = record.rows[r];
        if (now == before) continue;
        // Signed and wide, so that a row above topIndex comes out negative and is skipped: row 2
        // with topIndex 5 gives -3, where unsigned arithmetic would wrap.
        const long long k = static_cast<long long>(r) - list.topIndex;
        if (k < 0 || k >= n) continue; // not drawn
        const int ry = w.top + list.headerHeight + 2 + static_cast<int>(k) * list.rowHeight;
        for (std::size_t j = 0; j < list.columns.size(); ++j) {
            // Stands in for a cell the row does not have, so rows that gained or lost cells can
            // still be compared; a missing cell and an empty one count as equal.
            const std::string none;
            const std::string& a = j < now.size() ? now[j] : none;
            const std::string& b = j < before.size() ? before[j] : none;
            if (a == b) continue;
            const int cx = columnLeft(list, j);
            // Spans the column's width whatever the length of the texts, so that what is left of a
            // longer old text is painted over too. A column at 12 with width 130 gives 13 to 142.
            cells.push_back(FrameArea{cx + 1, ry, cx + list.columns[j].width, ry + list.rowHeight});
        }
        // Cells beyond the columns are never drawn.
    }
    return cells;
}

std::string paintKey(const ListView& list) { return keyOf(list); }

// The callbacks hold the list by reference, so it has to outlive the entry and stay at the same
// address.
WidgetEntry widgetEntry(ListView& list) {
    WidgetEntry e;
    // The list's header shapes lie over its own background and outline.
    e.paint = frameEntry(list, paintListView, [&list](DrawContext&) { return listViewExtent(list); }, false);
    // Works as a pair with paintIn below: the cells reported here are meant to come back as the
    // areas to paint.
    e.paint.changedAreas = [&list](DrawContext&) { return listChangedCells(list); };
    e.paint.paintIn = [&list](DrawContext& dc, const std::vector<FrameArea>& areas) {
        paintListViewIn(dc, list, areas);
    };
    // Its background fill comes first, whole or in parts.
    e.paint.opaqueArea = [&list](DrawContext&) {
        const Widget& w = list.base;
        // A hidden or empty list covers nothing, and claiming its rectangle would pass off what
        // lies behind it as painted over.
        if (!w.visible || listWidth(list) <= 0 || listHeight(list) <= 0) return FrameArea{};
        return FrameArea{w.left, w.top, w.left + listWidth(list), w.top + listHeight(list)};
    };
    e.input.hitTest = [&list](int x, int y) { return pointerOnWidget(list.base, x, y); };
    e.input.key = [&list](KeySym keysym, const std::string&) { return moveSelection(list, keysym); };
    e.input.press = [&list](int x, int y, int b) { return pressListView(list, x, y, b); };
    // The tooltip follows the pointer; the pointer is never the list's alone.
    e.input.motion = [&list](int x, int y) {
        listPointerMoved(list, x, y);
        return false;
    };
    e.input.leave = [&list] { return listPointerLeft(list); };
    return e;
}
