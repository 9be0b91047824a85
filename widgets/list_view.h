// ListView: the multi-column list (the monitor's device table). Owns its
// columns, rows and selection, the row layout of its four presentations, the
// shortening of cell texts, pointer and arrow-key selection, and painting.
// The application's routing calls pressListView/moveSelection and repaints;
// the frame painter calls paintListView. Only paintListView touches X; the
// layout helpers and the input operations work without a display.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/back_buffer.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget.h"
#include "toolkit/widget_table.h"

struct Theme;

// Other values are drawn and take presses like SmallList.
enum class ViewStyle : std::int32_t { Icons = 0, SmallList = 1, LargeList = 2, Report = 3 };

constexpr int kIconCellWidth = 78;
constexpr int kIconCellHeight = 66;

struct ListColumn {
    std::string title;
    std::int32_t width = 0; // pixels
    // A cell too wide loses its middle instead of its end, and never what
    // follows its last '/' (a fleet's "host:port/device" keeps its device).
    bool elideMiddle = false;
};

template <typename Visit>
void paintFields(const ListColumn& column, Visit& visit) {
    visit(column.title);
    visit(column.width);
    visit(column.elideMiddle);
}

// What the last paint drew from (paintListView writes it), so that a frame
// painter can tell which cells a change of rows touches (listChangedCells).
struct ListPaintRecord {
    bool valid = false;
    std::string rest; // paintKey without the rows
    std::vector<std::vector<std::string>> rows;
};

struct ListView {
    Widget base;
    ViewStyle viewStyle = ViewStyle::Report;
    std::vector<ListColumn> columns;
    // A row may hold fewer or more cells than there are columns.
    std::vector<std::vector<std::string>> rows;
    std::int32_t selectedIndex = 0; // outside the rows: nothing is highlighted
    std::int32_t topIndex = 0;      // first row drawn, except in Icons
    std::int32_t headerHeight = 20;
    std::int32_t rowHeight = 18;    // Report rows; must stay positive
    Rgb backgroundColour{255, 255, 255};
    Rgb selectionColour{180, 205, 240};
    Rgb gridColour{215, 215, 215};
    Rgb disabledTextColour{140, 140, 140};
    // Cells past the last column are the row's tooltip, one line a cell,
    // shown in the Report style while the pointer rests on the selected row.
    bool cellTooltips = false;
    std::int32_t pointerX = -1; // the pointer over a list with tooltips (listPointerMoved); -1: elsewhere
    std::int32_t pointerY = -1;
    std::function<void()> onSelectionChanged; // after pointer or arrow-key selection
    ListPaintRecord painted;                  // written by every paint
};

// The fields of a list, each with what its paint does with it
// (toolkit/paint_key.h). Its cells are compared by listChangedCells.
template <typename Visit>
void paintFields(const ListView& list, Visit& visit) {
    visit(list.base);
    visit(list.viewStyle);
    visit(list.columns);
    visit.moving(list.rows);
    visit(list.selectedIndex);
    visit(list.topIndex);
    visit(list.headerHeight);
    visit(list.rowHeight);
    visit(list.backgroundColour);
    visit(list.selectionColour);
    visit(list.gridColour);
    visit(list.disabledTextColour);
    visit(list.cellTooltips);
    // Kept only in a list with tooltips, where it places the tooltip.
    visit(list.pointerX);
    visit(list.pointerY);
    visit.unread(list.onSelectionChanged); // input
    visit.unread(list.painted);            // written by the paint
}

// Class "TListView", caption "TListView", Report style, with sample content
// (columns "Name", "Size", "Type" and six file-like rows). With a theme
// given, the background, grid and disabled text colours come from its palette.
ListView makeListView(int x, int y, int width, int height, const Theme* theme = nullptr);

void addColumn(ListView& list, const std::string& title, int width);
void clearColumns(ListView& list);
void addRow(ListView& list, const std::vector<std::string>& cells);
// Also returns the selection and the first drawn row to 0.
void clearRows(ListView& list);

// The text unchanged when it fits `limit` pixels (width <= limit, or < limit
// when strict), else its longest prefix that fits with ".." appended, or ".."
// alone when no prefix does. 8 pixels per byte without a font.
std::string fitText(const std::string& text, const XFontStruct* font, int limit, bool strict = false);

// text fitted into limit pixels by taking characters out of its middle, with
// ".." where they were: first from before its last '/', alternately from
// the head's end and the start of the part before the '/'; what follows the
// '/' goes only when nothing else is left (then as fitText cuts).
std::string fitTextMiddle(const std::string& text, const XFontStruct* font, int limit);

// Like fitTextMiddle, but what tells the cell from its neighbours stays: the
// part before the last '/' from coreStart to coreEnd (where the column's
// cells differ) is kept, and characters go first from the end of what
// follows it up to the '/', then from the start of what precedes it
// ("node-00042.rack-02.d../nvme0n1", "..19101/loop1p2"); when that is not
// enough, the differing part keeps its start ("..0042../nvme0n1"); when not
// even that fits, as fitTextMiddle.
std::string fitTextAround(const std::string& text, const XFontStruct* font, int limit, std::size_t coreStart,
                          std::size_t coreEnd);

// Where the parts before the last '/' of cells differ: the length of their
// common start, and of their common end (within what is not the common
// start). Both 0 for fewer than two cells.
void differingPart(const std::vector<const std::string*>& cells, std::size_t& commonStart, std::size_t& commonEnd);

// Height of one row in the current style: rowHeight for Report, 30 for
// LargeList, 20 for SmallList and any unknown style; kIconCellHeight for Icons.
int listRowHeight(const ListView& list);

// Number of rows drawn from topIndex: (h - headerHeight - 4) / rowHeight in
// Report, (h - 4) / 30 in LargeList, (h - 4) / 20 otherwise; in Icons the
// number of whole cells that fit. Zero or less means nothing is drawn.
int visibleRowCount(const ListView& list);

// Icons: cells per line, max(1, w / kIconCellWidth).
int iconsPerLine(const ListView& list);

// Left edge of a column: left + 2 + the widths of the columns before it.
int columnLeft(const ListView& list, std::size_t column);

// The row a press at (px, py) points at, before any range check: may be
// negative or past the last row. kNoRowAtPoint for the Report header band and
// for Icons presses outside the grid of cells.
constexpr int kNoRowAtPoint = -1;
int rowAtPoint(const ListView& list, int px, int py);

// Button 1 on the visible, enabled widget: sets focused, selects the row under
// the pointer (when there is one) and calls onSelectionChanged. True when the
// press was taken, including presses that select nothing.
bool pressListView(ListView& list, int px, int py, int pointerButton);

// Left and Up move back, Right and Down forward, by
// one row or, for Up/Down in Icons, by one line of cells; clamped to the rows.
// Only while focused and enabled with rows present. Calls onSelectionChanged
// even when the selection could not move.
bool moveSelection(ListView& list, KeySym keysym);

// Moves topIndex just far enough that the selected row is drawn (SmallList,
// LargeList, Report only).
void ensureSelectionVisible(ListView& list);

// The pointer moved to (px, py): kept while it is over the list, forgotten
// otherwise. RETURNS: whether a tooltip came, went or moved.
bool listPointerMoved(ListView& list, int px, int py);
// The pointer left the window: the pointer is forgotten. RETURNS: whether a
// tooltip went.
bool listPointerLeft(ListView& list);

// The tooltip of the selected row under the pointer: its lines and its box,
// below and right of the pointer, moved inside the list's rows area where
// it would cross an edge. Lines are 15 pixels apart (8 per byte without a font).
struct ListTooltip {
    std::vector<std::string> lines;
    int left = 0;
    int top = 0;
    int width = 0;  // widest line + 10
    int height = 0; // lines x 15 + 6
};
std::optional<ListTooltip> listTooltip(const ListView& list, const XFontStruct* font);

void paintListView(DrawContext& dc, ListView& list);
// The same for a frame whose pixels outside `areas` are already right (the
// caller clips the drawing to them): in the Report style only the parts
// that may draw in them are sent (the header panels, rows and cells that
// reach them); the other styles are painted whole.
void paintListViewIn(DrawContext& dc, ListView& list, const std::vector<FrameArea>& areas);

// Where paintListView may draw: its rectangle with the paint margin, and the
// reach of its smooth shapes (in the report view the header panels' alone).
FrameArea listViewExtent(const ListView& list);

// Everything the paint above reads (toolkit/paint_key.h).
std::string paintKey(const ListView& list);

// When only the texts of some cells changed since the last paint (a live
// sample's new rates, in the Report style with the same rows shown): the
// areas of the visible cells whose text changed, each a cell's column by its
// row's height above the row's grid line; nothing else of the list differs
// there or anywhere else. None when anything else changed.
std::optional<std::vector<FrameArea>> listChangedCells(const ListView& list);

// The list's entry in a window's widget table: painted (a live sample
// recomposes only the cells whose text changed), presses and arrow keys.
WidgetEntry widgetEntry(ListView& list);
