#include "toolkit/frame_painter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/spare_room.h"
#include "toolkit/connection_gc.h"
#include "toolkit/display_scale.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

bool operator==(const FrameArea& a, const FrameArea& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool hasPixels(const FrameArea& a) { return a.left < a.right && a.top < a.bottom; }

bool anyPixels(const std::vector<LayerArea>& areas) {
    return std::any_of(areas.begin(), areas.end(), [](const LayerArea& a) { return hasPixels(a.area); });
}

std::vector<FrameArea> areasOf(const std::vector<LayerArea>& areas) {
    std::vector<FrameArea> out;
    for (const LayerArea& a : areas) out.push_back(a.area);
    return out;
}

// A layer's areas, where it was or where it is now, into the damage; with
// `unless`, only those not in it, unchanged (the layer's other side).
void addLayerDamage(std::vector<FrameArea>& damage, const std::vector<LayerArea>& areas,
                    const std::vector<LayerArea>* unless = nullptr) {
    for (const LayerArea& a : areas) {
        const auto same = [&a](const LayerArea& b) { return a.area == b.area && a.key == b.key; };
        if (hasPixels(a.area) && !(unless && std::any_of(unless->begin(), unless->end(), same)))
            damage.push_back(a.area);
    }
}

// The widget's rectangle with its outline on the last column and row.
FrameArea rectangleOf(const Widget& w) { return FrameArea{w.left, w.top, w.right + 1, w.bottom + 1}; }

// Takes the body just painted into `target` as the kept body of entry `index`.
void keepBody(DrawContext& dc, FramePainter& p, std::size_t index, Drawable target, const FrameArea& rect,
              std::string key, bool smoothBody) {
    KeptBody& k = p.kept;
    if (k.display != dc.display) k.pixmap = 0; // it belonged to another connection
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (k.pixmap && !(k.area.right - k.area.left == width && k.area.bottom - k.area.top == height)) {
        XFreePixmap(dc.display, k.pixmap);
        k.pixmap = 0;
    }
    if (!k.pixmap)
        k.pixmap = XCreatePixmap(dc.display, target, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 static_cast<unsigned>(DefaultDepth(dc.display, dc.screen)));
    XCopyArea(dc.display, target, k.pixmap, unclippedGc(dc.display, target), rect.left, rect.top, static_cast<unsigned>(width),
              static_cast<unsigned>(height), 0, 0);
    k.frameBuffer = dc.backBuffer.pixmap;
    k.area = rect;
    k.key = std::move(key);
    k.smoothBody = smoothBody;
    k.valid = true;
    k.entry = index;
    k.display = dc.display;
}

// The kept body becomes the body just painted into `target` where it
// changed (`changed`, inside the rectangle): elsewhere it shows it already.
// Through the frame's clip, moved to the kept pixmap's corner.
void keepChangedBody(DrawContext& dc, FramePainter& p, Drawable target, const FrameArea& rect,
                     const FrameArea& extent, const std::vector<FrameArea>& changed, std::string key, bool smoothBody) {
    KeptBody& k = p.kept;
    if (!changed.empty()) {
        clipFrameDrawing(dc, extent, changed);
        XSetClipOrigin(dc.display, dc.gc, -rect.left, -rect.top);
        XCopyArea(dc.display, target, k.pixmap, dc.gc, rect.left, rect.top,
                  static_cast<unsigned>(rect.right - rect.left), static_cast<unsigned>(rect.bottom - rect.top), 0, 0);
        XSetClipOrigin(dc.display, dc.gc, 0, 0);
        clipFrameDrawing(dc, extent);
    }
    k.key = std::move(key);
    k.smoothBody = smoothBody;
}

// What one entry is this frame, beside its record for the next one.
struct EntryNow {
    PaintedEntry record;
    std::string bodyKey;       // layered: the body key and the frame settings
    bool keptUsable = false;   // layered: the kept body is of this entry, on the same pixels
    bool keptServes = false;   // ... and it is this body
    bool bufferUsable = false; // layered: the back buffer holds its body of the last frame
    bool moveInBuffer = false; // ... and the move takes it from there
    std::optional<bool> smoothBody; // layered: as its body was painted this frame
    bool rectDamaged = false;  // layered: its whole rectangle is composed afresh
    std::optional<BodyMove> move; // layered: the kept body moved becomes this body
    bool leftOut = false;      // a partial frame: the damage does not touch its extent
    bool drawsNothing = false; // ... or it draws nothing in the damage
};

} // namespace

int paintMargin() { return scaled(kPaintMargin); }

FrameArea widgetExtent(const Widget& w, bool drawsShapes) {
    FrameArea area = grownArea(w.left, w.top, w.right, w.bottom, paintMargin());
    if (drawsShapes && smoothActive()) {
        const ShapeReach r = smoothShapeReach();
        area.left = std::min(area.left, w.left - r.left);
        area.top = std::min(area.top, w.top - r.top);
        area.right = std::max(area.right, w.right + r.right + 1);
        area.bottom = std::max(area.bottom, w.bottom + r.bottom + 1);
    }
    return area;
}

void paintFrame(DrawContext& dc, FramePainter& p, unsigned long background, const std::string& settings) {
    const BackBuffer& backBuffer = dc.backBuffer;
    const std::size_t n = p.entries.size();
    const bool comparable = p.painted && p.settings == settings && p.last.size() == n;

    std::vector<EntryNow> now(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PaintEntry& e = p.entries[i];
        EntryNow& x = now[i];
        x.record.extent = e.extent(dc);
        if (comparable) x.record.overAreas = p.last[i].overAreas;
        if (!e.layers) {
            x.record.key = e.key();
            continue;
        }
        const PaintLayers& l = *e.layers;
        std::string body = l.bodyKey();
        const std::string over = l.overKey();
        // Keys that grow with a graph's history, made every frame: in room
        // of a few sizes (frame/spare_room.h).
        x.record.key.reserve(roomInFewSizes(body.size() + over.size()));
        x.record.key.append(body).append(over);
        x.record.shapeKey = l.shapeKey();
        x.bodyKey = std::move(body) + settings;
        copyInFewSizes(x.record.bodyKey, x.bodyKey);
        // The kept body serves while it shows what the body would paint now
        // over the same pixels: same fields and settings, same back buffer,
        // and no entry painted before reaching into its rectangle.
        const FrameArea rect = rectangleOf(*e.widget);
        const KeptBody& k = p.kept;
        x.keptUsable = k.valid && k.entry == i && k.display == dc.display &&
                       k.frameBuffer == backBuffer.pixmap && k.area == rect;
        for (std::size_t j = 0; j < i && x.keptUsable; ++j)
            if (touchesDamage(rect, {now[j].record.extent})) x.keptUsable = false;
        // ... and the last frame showed this body too: a body not kept
        // since may have been painted over it.
        x.keptServes = x.keptUsable && k.key == x.bodyKey && (!comparable || p.last[i].bodyKey == x.bodyKey);
        const FramePainter::BufferedBody& b = p.buffered;
        x.bufferUsable = comparable && b.valid && b.entry == i && b.frameBuffer == backBuffer.pixmap && b.area == rect &&
                         !anyPixels(p.last[i].overAreas);
        for (std::size_t j = 0; j < i && x.bufferUsable; ++j)
            if (touchesDamage(rect, {now[j].record.extent})) x.bufferUsable = false;
    }

    // A changed entry damages where it drew last frame and where it draws now.
    std::vector<FrameArea> damage;
    for (std::size_t i = 0; comparable && i < n; ++i) {
        EntryNow& x = now[i];
        const PaintedEntry& before = p.last[i];
        if (x.record.key == before.key) continue;
        if (const auto& l = p.entries[i].layers) {
            if (x.keptServes) {
                // Only the layer changed: where it was and where it is now,
                // but for its areas that stay as they were. Wherever a changed
                // area is recomposed, the whole layer is painted again.
                const std::vector<LayerArea> over = l->overAreas(dc);
                addLayerDamage(damage, before.overAreas, &over);
                addLayerDamage(damage, over, &before.overAreas);
                continue;
            }
            x.rectDamaged = true; // so the body painted now can be kept
            if (x.record.shapeKey == before.shapeKey && x.record.extent == before.extent) {
                // A body that follows the kept one by a move (the graph's
                // plot scrolling one sample) is the kept body moved, with
                // only its fresh areas painted: its rectangle is damaged, but
                // little of it is drawn.
                // What moves in must have been in the back buffer: a window
                // narrower than the widget leaves nothing kept past its edge.
                const FrameArea rect = rectangleOf(*p.entries[i].widget);
                if ((x.keptUsable || x.bufferUsable) && l->moveBody && l->paintBodyIn &&
                    areaInside(rect, FrameArea{0, 0, backBuffer.width, backBuffer.height})) {
                    x.move = l->moveBody(dc);
                    if (x.move) {
                        // The key the move starts from with this frame's
                        // settings, compared in place: made, it would be a
                        // string as long as the body key, longer at each
                        // sample while the history fills, and glibc keeps a
                        // freed block of each such size (frame/spare_room.h).
                        const std::string& fromKey = x.move->fromKey;
                        const auto startsFrom = [&](const std::string& key) {
                            return key.size() == fromKey.size() + settings.size() &&
                                   key.compare(0, fromKey.size(), fromKey) == 0 &&
                                   key.compare(fromKey.size(), std::string::npos, settings) == 0;
                        };
                        x.moveInBuffer = x.bufferUsable && startsFrom(p.buffered.key);
                        if (!x.moveInBuffer && !(x.keptUsable && startsFrom(p.kept.key))) x.move.reset();
                    }
                    if (x.move) {
                        if (x.move->moved) {
                            // Elsewhere the last frame shows the body as it is now.
                            for (const FrameArea& a : *x.move->moved) damage.push_back(a);
                            for (const FrameArea& a : x.move->fresh) damage.push_back(a);
                        } else {
                            damage.push_back(rect);
                            // What is painted afresh past the rectangle (the
                            // time labels at the ends reach past the
                            // widget's sides) is recomposed there too.
                            for (const FrameArea& a : x.move->fresh)
                                if (!areaInside(a, rect)) damage.push_back(a);
                        }
                        addLayerDamage(damage, before.overAreas);
                        addLayerDamage(damage, l->overAreas(dc));
                        continue;
                    }
                }
                damage.push_back(l->inner());
                continue;
            }
        }
        if (before.extent == x.record.extent && p.entries[i].changedAreas) {
            if (auto areas = p.entries[i].changedAreas(dc)) {
                damage.insert(damage.end(), areas->begin(), areas->end());
                continue;
            }
        }
        if (!(before.extent == x.record.extent)) damage.push_back(before.extent);
        damage.push_back(x.record.extent);
    }

    // Which entries a partial frame leaves out: those whose extent the
    // damage does not touch, and those that say they draw nothing in it.
    for (std::size_t i = 0; comparable && i < n; ++i) {
        const PaintEntry& e = p.entries[i];
        EntryNow& x = now[i];
        const FrameArea& extent = x.record.extent;
        if (!touchesDamage(extent, damage)) {
            x.leftOut = true;
        } else if (!e.layers && e.drawsIn) {
            std::vector<FrameArea> areas;
            for (const FrameArea& d : damage)
                if (touchesDamage(extent, {d})) areas.push_back(d);
            x.drawsNothing = !e.drawsIn(dc, areas);
        }
    }
    // A body brought up to date by a move writes every pixel of its
    // rectangle, and an entry painted in this frame covers its opaque area:
    // the background need not go there first.
    std::vector<FrameArea> covered;
    for (std::size_t i = 0; i < n; ++i) {
        if (now[i].move) covered.push_back(rectangleOf(*p.entries[i].widget));
        if (!comparable || now[i].leftOut || now[i].drawsNothing || !p.entries[i].opaqueArea) continue;
        const FrameArea& extent = now[i].record.extent;
        FrameArea opaque = p.entries[i].opaqueArea(dc);
        opaque = FrameArea{std::max(opaque.left, extent.left), std::max(opaque.top, extent.top),
                           std::min(opaque.right, extent.right), std::min(opaque.bottom, extent.bottom)};
        if (hasPixels(opaque)) covered.push_back(opaque);
    }
    bool partial = false;
    const Drawable target = beginFrame(dc, background, comparable ? &damage : nullptr, &partial, &covered);
    if (target != 0) {
        declareFrameDrawing(dc);
        for (std::size_t i = 0; i < n; ++i) {
            PaintEntry& e = p.entries[i];
            EntryNow& x = now[i];
            const FrameArea& extent = x.record.extent;
            if (partial && x.leftOut) continue;
            if (partial && x.drawsNothing) {
                // Nothing drawn is still counted as what may be drawn.
                markFrameDrawn(dc, extent);
                continue;
            }
            const Widget& w = *e.widget;
            clipFrameDrawing(dc, extent);
            // Every widget starts from the same line attributes, whichever
            // widget painted before it (or was left out of a frame): solid
            // lines of width 1, where every paint that widens a line sets it
            // back.
            XGCValues values{};
            values.line_width = 1;
            values.line_style = LineSolid;
            XChangeGC(dc.display, dc.gc, GCLineWidth | GCLineStyle, &values);
            if (!e.shapesFirst) markFrameDrawn(dc, extent);
            if (!e.layers) {
                if (partial && e.paintIn) {
                    std::vector<FrameArea> areas;
                    for (const FrameArea& d : damage)
                        if (touchesDamage(extent, {d})) areas.push_back(d);
                    e.paintIn(dc, areas);
                } else {
                    e.paint(dc);
                }
            } else {
                const PaintLayers& l = *e.layers;
                const FrameArea rect = rectangleOf(w);
                // The kept body covers the rectangle only, not what the widget
                // draws around it: damage there is painted afresh, where the
                // body can be painted in parts, or else the whole body is.
                std::vector<FrameArea> around;
                for (const FrameArea& d : damage)
                    if (touchesDamage(extent, {d}) && !areaInside(d, rect)) around.push_back(d);
                // Where the kept body was copied, a smooth body is composed
                // over the background again. A plain one fills its rectangle
                // and its outline covers the last column and row, and the
                // frame filled the damage beyond the rectangle: the
                // background would be painted over at once.
                const bool sourceSmooth = x.moveInBuffer ? p.buffered.smoothBody : p.kept.smoothBody;
                const auto paintAfresh = [&](const std::vector<FrameArea>& areas) {
                    clipFrameDrawing(dc, extent, areas);
                    XSetForeground(dc.display, dc.gc, background);
                    for (const FrameArea& a : areas)
                        if (hasPixels(a) && sourceSmooth)
                            XFillRectangle(dc.display, target, dc.gc, a.left, a.top,
                                           static_cast<unsigned>(a.right - a.left),
                                           static_cast<unsigned>(a.bottom - a.top));
                    const bool smoothBody = l.paintBodyIn(dc, areas);
                    clipFrameDrawing(dc, extent);
                    return smoothBody;
                };
                const unsigned rw = static_cast<unsigned>(rect.right - rect.left);
                const unsigned rh = static_cast<unsigned>(rect.bottom - rect.top);
                // The moved part of a move: all of its area, or only the
                // parts it names, through a clip, in one copy. The fresh
                // areas are painted next, through a clip of their own.
                const auto copyMoved = [&](const BodyMove& m, Drawable from, int fromLeft, int fromTop) {
                    if (!hasPixels(m.area) || (m.moved && m.moved->empty())) return;
                    if (m.moved) clipFrameDrawing(dc, extent, *m.moved);
                    XCopyArea(dc.display, from, target, dc.gc, m.area.left + m.dx - fromLeft, m.area.top - fromTop,
                              static_cast<unsigned>(m.area.right - m.area.left),
                              static_cast<unsigned>(m.area.bottom - m.area.top), m.area.left, m.area.top);
                };
                if (partial && x.move && x.moveInBuffer) {
                    // The last frame's body is where it is: only its moved
                    // part is copied, within the back buffer, then the fresh
                    // areas are painted. Nothing is kept: the next move takes
                    // this one from the back buffer again.
                    const BodyMove& m = *x.move;
                    copyMoved(m, target, 0, 0);
                    std::vector<FrameArea> fresh = m.fresh;
                    fresh.insert(fresh.end(), around.begin(), around.end());
                    const bool smoothBody = paintAfresh(fresh);
                    x.smoothBody = smoothBody;
                    ++p.bodiesMoved;
                    l.paintOver(dc, smoothBody);
                } else if (partial && x.move && x.move->moved) {
                    // The back buffer shows the last body but where the layer
                    // was drawn over it: the kept body goes back there, the
                    // moved parts over it, then the fresh areas. The kept body
                    // takes what changed.
                    const BodyMove& m = *x.move;
                    const std::vector<FrameArea> was = areasOf(p.last[i].overAreas);
                    if (anyPixels(p.last[i].overAreas)) {
                        clipFrameDrawing(dc, extent, was);
                        XCopyArea(dc.display, p.kept.pixmap, target, dc.gc, 0, 0, rw, rh, rect.left, rect.top);
                        clipFrameDrawing(dc, extent);
                    }
                    copyMoved(m, p.kept.pixmap, rect.left, rect.top);
                    std::vector<FrameArea> fresh = m.fresh;
                    fresh.insert(fresh.end(), around.begin(), around.end());
                    const bool smoothBody = paintAfresh(fresh);
                    x.smoothBody = smoothBody;
                    std::vector<FrameArea> changed = *m.moved;
                    changed.insert(changed.end(), m.fresh.begin(), m.fresh.end());
                    keepChangedBody(dc, p, target, rect, extent, changed, x.bodyKey, smoothBody);
                    ++p.bodiesMoved;
                    l.paintOver(dc, smoothBody);
                } else if (partial && x.move) {
                    // The kept body, its moved part over it, then the fresh
                    // areas from the frame's background up.
                    const BodyMove& m = *x.move;
                    // The kept body where nothing moves: beside, above and
                    // below the moved area, but for what is painted afresh
                    // anyway.
                    const FrameArea& a = m.area;
                    const auto repainted = [&m](const FrameArea& part) {
                        for (const FrameArea& f : m.fresh)
                            if (areaInside(part, f)) return true;
                        return false;
                    };
                    for (const FrameArea& part : {FrameArea{rect.left, rect.top, a.left, rect.bottom},
                                                  FrameArea{a.right, rect.top, rect.right, rect.bottom},
                                                  FrameArea{a.left, rect.top, a.right, a.top},
                                                  FrameArea{a.left, a.bottom, a.right, rect.bottom}})
                        if (hasPixels(part) && !repainted(part))
                            XCopyArea(dc.display, p.kept.pixmap, target, dc.gc, part.left - rect.left,
                                      part.top - rect.top, static_cast<unsigned>(part.right - part.left),
                                      static_cast<unsigned>(part.bottom - part.top), part.left, part.top);
                    XCopyArea(dc.display, p.kept.pixmap, target, dc.gc, m.area.left + m.dx - rect.left,
                              m.area.top - rect.top, static_cast<unsigned>(m.area.right - m.area.left),
                              static_cast<unsigned>(m.area.bottom - m.area.top), m.area.left, m.area.top);
                    std::vector<FrameArea> fresh = m.fresh;
                    fresh.insert(fresh.end(), around.begin(), around.end());
                    const bool smoothBody = paintAfresh(fresh);
                    x.smoothBody = smoothBody;
                    keepBody(dc, p, i, target, rect, x.bodyKey, smoothBody);
                    ++p.bodiesMoved;
                    l.paintOver(dc, smoothBody);
                } else if (partial && x.keptServes && !x.rectDamaged && (around.empty() || l.paintBodyIn)) {
                    XCopyArea(dc.display, p.kept.pixmap, target, dc.gc, 0, 0, rw, rh, rect.left, rect.top);
                    x.smoothBody = around.empty() ? p.kept.smoothBody : paintAfresh(around);
                    l.paintOver(dc, *x.smoothBody);
                } else {
                    const bool smoothBody = l.paintBody(dc);
                    x.smoothBody = smoothBody;
                    // Where the whole rectangle is composed afresh the body
                    // painted now can be kept, when it is worth it.
                    if ((!partial || x.rectDamaged) && target == backBuffer.pixmap && l.worthKeeping())
                        keepBody(dc, p, i, target, rect, x.bodyKey, smoothBody);
                    l.paintOver(dc, smoothBody);
                }
                x.record.overAreas = l.overAreas(dc);
            }
            if (e.shapesFirst) markFrameDrawn(dc, extent);
        }
    }
    finishFrame(dc);
    // Immediate mode and frames that could not be composed leave nothing to
    // compare the next frame with.
    p.painted = target != 0 && target == backBuffer.pixmap;
    // Whether the back buffer now holds a layered entry's body alone: its
    // layer not drawn, no other entry reaching into its rectangle, and its
    // body painted now or left as it was.
    for (std::size_t i = 0; i < n; ++i) {
        if (!p.entries[i].layers) continue;
        FramePainter::BufferedBody& b = p.buffered;
        const EntryNow& x = now[i];
        const FrameArea rect = rectangleOf(*p.entries[i].widget);
        bool alone = p.painted && !anyPixels(x.record.overAreas);
        for (std::size_t j = 0; j < n && alone; ++j)
            if (j != i && touchesDamage(rect, {now[j].record.extent})) alone = false;
        if (!alone) {
            b.valid = false;
        } else if (x.smoothBody) {
            // Field by field: the key keeps its room (frame/spare_room.h).
            b.valid = true;
            b.entry = i;
            copyInFewSizes(b.key, x.bodyKey);
            b.frameBuffer = backBuffer.pixmap;
            b.area = rect;
            b.smoothBody = *x.smoothBody;
        } else if (!(b.valid && b.entry == i && b.key == x.bodyKey && b.frameBuffer == backBuffer.pixmap)) {
            b.valid = false; // not painted, and not what was buffered
        }
    }
    p.settings = settings;
    p.last.resize(n);
    for (std::size_t i = 0; i < n; ++i) p.last[i] = std::move(now[i].record);
}

void forgetFrames(FramePainter& p) {
    p.painted = false;
    p.settings.clear();
    p.last.clear();
    p.kept = KeptBody{};
    p.buffered = FramePainter::BufferedBody{};
}
