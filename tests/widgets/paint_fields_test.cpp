// Every field of every widget record is in its record's field list, the list
// its paint keys are built from: a field added to a record and not to the
// list would be a change the frame painter never shows. And the keys follow
// the lists: a field the list says the paint reads changes the key, one it
// says the paint does not read leaves it alone.
// gtest goes first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/field_count.h"
#include "toolkit/paint_key.h"
#include "toolkit/widget.h"
#include "widgets/button.h"
#include "widgets/graph.h"
#include "widgets/label.h"
#include "widgets/list_view.h"
#include "widgets/text_entry.h"

namespace {

// Counts the fields a list names, whatever it says of them; nested records
// count once, as the one field they are.
struct CountFields {
    std::size_t count = 0;
    template <typename T>
    void operator()(const T&) {
        ++count;
    }
    template <typename T>
    void layer(const T&) {
        ++count;
    }
    template <typename T>
    void moving(const T&) {
        ++count;
    }
    template <typename T>
    void unread(const T&) {
        ++count;
    }
};

template <typename R>
std::size_t listedFields() {
    const R record{};
    CountFields visit;
    paintFields(record, visit);
    return visit.count;
}

template <typename R>
void expectEveryFieldListed(const char* name) {
    EXPECT_EQ(listedFields<R>(), testsupport::fieldCount<R>())
        << name << ": a field is missing from its paintFields list (or listed twice)";
}

} // namespace

TEST(PaintFields, EveryRecordListsEachOfItsFields) {
    // The counter itself, on records whose fields are plain to see.
    EXPECT_EQ(testsupport::fieldCount<Candle>(), 4u);
    EXPECT_EQ(testsupport::fieldCount<ListColumn>(), 3u);

    expectEveryFieldListed<Widget>("Widget");
    expectEveryFieldListed<Label>("Label");
    expectEveryFieldListed<Button>("Button");
    expectEveryFieldListed<CheckButton>("CheckButton");
    expectEveryFieldListed<TextEntry>("TextEntry");
    expectEveryFieldListed<ListColumn>("ListColumn");
    expectEveryFieldListed<ListView>("ListView");
    expectEveryFieldListed<Candle>("Candle");
    expectEveryFieldListed<GraphSeries>("GraphSeries");
    expectEveryFieldListed<GraphValueFormat>("GraphValueFormat");
    expectEveryFieldListed<Graph>("Graph");
}

// A few fields of each kind the lists name, through the keys the frame
// painter reads.
TEST(PaintFields, KeysHoldWhatThePaintReadsAndNothingElse) {
    Graph g;
    g.series.resize(1);
    g.series[0].values = {1, 2, 3};
    const std::string body = graphBodyKey(g);
    const std::string hover = graphHoverKey(g);

    Graph changed = g;
    changed.series[0].values[1] = 5; // read: the body changes
    EXPECT_NE(graphBodyKey(changed), body);
    changed = g;
    changed.series[0].candles.push_back(Candle{1, 2, 0, 1});
    EXPECT_NE(graphBodyKey(changed), body);
    changed = g;
    changed.base.caption = "other";
    EXPECT_NE(graphBodyKey(changed), body);
    changed = g;
    changed.hoverX = 40; // the layer's: the body stays
    EXPECT_EQ(graphBodyKey(changed), body);
    EXPECT_NE(graphHoverKey(changed), hover);
    changed = g;
    changed.leftMargin = 99; // written by the paint
    changed.onViewChanged = [](double, double) {};
    EXPECT_EQ(paintKey(changed), paintKey(g));
    // The body with the values of a painting is the body of those values.
    changed = g;
    changed.series[0].values = {2, 3, 4};
    EXPECT_EQ(graphBodyKey(g, {{2, 3, 4}}, g.xLabels), graphBodyKey(changed));
    // So with its time labels: they are read, and compared apart.
    changed.xLabels = {"-2s", "-1s", "now"};
    EXPECT_NE(graphBodyKey(changed), graphBodyKey(g, {{2, 3, 4}}, g.xLabels));
    EXPECT_EQ(graphBodyKey(changed), graphBodyKey(g, {{2, 3, 4}}, changed.xLabels));

    ListView list;
    list.rows = {{"a", "b"}};
    const std::string listKey = paintKey(list);
    const std::string rest = keyOf(list, kRestKey);
    ListView other = list;
    other.rows[0][1] = "c"; // compared cell by cell: not in the rest
    EXPECT_NE(paintKey(other), listKey);
    EXPECT_EQ(keyOf(other, kRestKey), rest);
    other = list;
    other.columns.push_back(ListColumn{"T", 10});
    EXPECT_NE(keyOf(other, kRestKey), rest);
    other = list;
    other.onSelectionChanged = [] {};
    other.painted.valid = true;
    EXPECT_EQ(paintKey(other), listKey);

    Button button;
    Button pressed = button;
    pressed.base.pressed = true;
    EXPECT_NE(paintKey(pressed), paintKey(button));
    CheckButton check;
    CheckButton unchecked = check;
    unchecked.checked = false;
    EXPECT_NE(paintKey(unchecked), paintKey(check));
    TextEntry entry;
    TextEntry moved = entry;
    moved.cursorIndex = 3;
    EXPECT_NE(paintKey(moved), paintKey(entry));
    Label label;
    Label aligned = label;
    aligned.xAlign = 1;
    EXPECT_NE(paintKey(aligned), paintKey(label));
}

// A list of texts is keyed as its size followed by each text as keyAdd adds
// it (size, then bytes), so that neither a text moving from one entry to the
// next nor a different number of entries reads alike.
TEST(PaintFields, TextListsAreKeyedTextByText) {
    const std::vector<std::vector<std::string>> lists = {
        {}, {""}, {"", ""}, {"a", "bc"}, {"ab", "c"}, {"-12s", "", "now", std::string(300, 'x'), std::string("\0z", 2)},
    };
    std::vector<std::string> keys;
    for (const std::vector<std::string>& list : lists) {
        std::string wanted;
        keyAdd(wanted, list.size());
        for (const std::string& text : list) keyAdd(wanted, text);
        const std::string key = keyOf(list);
        EXPECT_EQ(key, wanted);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

// A record's key is its fields' keyAdd bytes one after another, whatever
// they are (texts, numbers of every size, colours, kinds, lists of numbers
// and of records), however many of them come in a row.
TEST(PaintFields, KeysAreTheFieldsBytesInListOrder) {
    GraphSeries s;
    s.name = "TRIM B/s";
    s.colour = Rgb{200, 30, 30};
    s.kind = SeriesKind::Candles;
    s.values = {1.5, -2.0, 1e300};
    for (int i = 0; i < 40; ++i) s.candles.push_back(Candle{i * 1.0, i * 2.0, -i * 1.0, i * 0.5});
    s.filled = true;
    std::string wanted;
    keyAdd(wanted, s.name);
    keyAdd(wanted, s.colour);
    keyAdd(wanted, s.kind);
    keyAdd(wanted, s.values.size());
    wanted.append(reinterpret_cast<const char*>(s.values.data()), s.values.size() * sizeof(double));
    keyAdd(wanted, s.candles.size());
    for (const Candle& c : s.candles) {
        keyAdd(wanted, c.open);
        keyAdd(wanted, c.high);
        keyAdd(wanted, c.low);
        keyAdd(wanted, c.close);
    }
    keyAdd(wanted, s.upColour);
    keyAdd(wanted, s.downColour);
    keyAdd(wanted, s.filled);
    EXPECT_EQ(keyOf(s), wanted);
    std::string appended = "x";
    keyAppend(appended, s);
    EXPECT_EQ(appended, "x" + wanted);
}
