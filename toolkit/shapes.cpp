#include "toolkit/shapes.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "frame/spare_room.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/draw_steps.h"
#include "toolkit/smooth_style.h"

bool operator==(const ShapeSpec& a, const ShapeSpec& b) {
    return a.width == b.width && a.height == b.height && a.radius == b.radius && a.borderWidth == b.borderWidth &&
           a.shadowOffsetY == b.shadowOffsetY && a.shadowBlur == b.shadowBlur &&
           a.shadowOpacity == b.shadowOpacity && a.topColour == b.topColour && a.bottomColour == b.bottomColour &&
           a.borderColour == b.borderColour && a.behindColour == b.behindColour;
}

namespace {

struct ShapeSpecHash {
    std::size_t operator()(const ShapeSpec& s) const {
        std::size_t h = 1469598103934665603ull;
        auto mix = [&h](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(static_cast<std::size_t>(s.width));
        mix(static_cast<std::size_t>(s.height));
        mix(static_cast<std::size_t>(s.radius));
        mix(static_cast<std::size_t>(s.borderWidth));
        mix(static_cast<std::size_t>(s.shadowOffsetY));
        mix(static_cast<std::size_t>(s.shadowBlur));
        mix(std::hash<double>()(s.shadowOpacity));
        for (const Rgb* c : {&s.topColour, &s.bottomColour, &s.borderColour, &s.behindColour}) {
            mix(static_cast<std::size_t>((c->r << 16) ^ (c->g << 8) ^ c->b));
        }
        return h;
    }
};

constexpr std::size_t kShapeImageCacheBound = 1024;

// A rasterised shape with what the frame compositor needs to know about it.
// Only the pixels that are neither fully transparent nor in the flat middle
// are kept on this side; their blend over the frame background lives in a
// pixmap of the X server, copied into frames as they are composed.
struct CachedShape {
    ShapeSpec spec;
    int width = 0; // of the whole image, pad included
    int height = 0;
    int pad = 0;
    // Per image row: the columns [opaqueFrom, opaqueTo) are all fully opaque;
    // only the pixels outside need what lies behind them.
    std::vector<int> opaqueFrom;
    std::vector<int> opaqueTo;
    // Image rectangle holding every pixel that is not fully transparent;
    // outside it composing changes nothing, so nothing is read, blended or put.
    FrameArea visible;
    // Image rectangle (right and bottom exclusive) whose rows are each one
    // flat colour, drawn with fills instead of image data; may be empty.
    FrameArea flat;
    std::vector<std::uint32_t> flatColour; // per image row of `flat`: 0xRRGGBB
    // The visible pixels outside the flat middle as up to four bands (rows
    // above and below it, columns left and right of it; all of `visible` when
    // there is no flat middle), with their ARGB pixels.
    // Along a straight edge the pixels of a row repeat: the columns
    // [runLeft, runRight) of every row hold the row's pixel at runLeft, kept
    // once (runLeft == runRight: every pixel kept).
    struct Band {
        FrameArea rect; // image coordinates
        int runLeft = 0;
        int runRight = 0;
        std::vector<std::uint32_t> argb; // row by row, each row's run as one pixel
        // Per row of `rect`: where its pixels start in `argb`. A row equal to
        // the one above shares its pixels, so the straight sides of a tall
        // shape keep one row, not one per pixel of height.
        std::vector<std::uint32_t> rowStart;
    };
    std::vector<Band> bands;
    // The bands over a plain background of overPixel, and the flat middle,
    // in a pixmap the size of `visible` on `display`, made when first
    // composed.
    Display* display = nullptr;
    Pixmap over = 0;
    std::uint32_t overPixel = 0;
    // The whole image, rendered only for drawing outside a composed frame.
    ShapeImage image;
};

std::unordered_map<ShapeSpec, CachedShape, ShapeSpecHash> shapeImageCache;

// Reused by every shape composed into a frame, so a frame allocates no pixels.
std::vector<std::uint32_t> frameScratch;
std::vector<std::uint32_t> bandScratch; // one band row

int clampChannel(int v) { return std::max(0, std::min(255, v)); }

// Signed distance of a point to the rounded box, given its folded offsets.
double boxDistance(double qx, double qy, double radius) {
    double ox = std::max(qx, 0.0);
    double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

// What the rasteriser knows about one non-inner pixel; shared by the
// transparent and the opaque rendering so both have the same geometry.
struct EdgeSample {
    double shadowAlpha = 0.0;
    double coverage = 0.0;
    Rgb colour; // row colour after the border blend
};

// What a pixel's place alone decides of it, before its row's colour: its
// shadow, its coverage and how far the border colour reaches into it.
struct EdgeGeometry {
    double shadowAlpha = 0.0;
    double coverage = 0.0;
    bool bordered = false;
    double borderShare = 0.0; // u of the border blend, when bordered
};

EdgeGeometry edgeGeometry(const ShapeSpec& spec, int x, int y) {
    const double halfW = spec.width / 2.0;
    const double halfH = spec.height / 2.0;
    const double r = spec.radius;
    EdgeGeometry out;
    double qx = std::fabs(x + 0.5 - halfW) - (halfW - r);
    if (spec.shadowOpacity > 0) {
        double qys = std::fabs(y - spec.shadowOffsetY + 0.5 - halfH) - (halfH - r);
        double ds = boxDistance(qx, qys, r);
        double s = 0.5 - ds / (spec.shadowBlur > 0 ? spec.shadowBlur : 1);
        double smooth = s <= 0 ? 0.0 : (s >= 1 ? 1.0 : s * s * (3 - 2 * s));
        out.shadowAlpha = spec.shadowOpacity * smooth;
    }
    double qy = std::fabs(y + 0.5 - halfH) - (halfH - r);
    double d = boxDistance(qx, qy, r);
    out.coverage = std::max(0.0, std::min(1.0, 0.5 - d));
    const int b = spec.borderWidth;
    if (out.coverage > 0 && b > 0 && d > -b) {
        out.bordered = true;
        out.borderShare = std::max(0.0, std::min(1.0, (d + b) / b));
    }
    return out;
}

EdgeSample sampleEdge(const ShapeSpec& spec, const EdgeGeometry& g, Rgb rowColour) {
    EdgeSample out;
    out.shadowAlpha = g.shadowAlpha;
    out.coverage = g.coverage;
    out.colour = rowColour;
    if (g.bordered) {
        const double u = g.borderShare;
        out.colour.r = roundHalfAway(rowColour.r + (spec.borderColour.r - rowColour.r) * u);
        out.colour.g = roundHalfAway(rowColour.g + (spec.borderColour.g - rowColour.g) * u);
        out.colour.b = roundHalfAway(rowColour.b + (spec.borderColour.b - rowColour.b) * u);
    }
    return out;
}

Rgb rowColour(const ShapeSpec& spec, int imageRow, int pad) {
    double t = 0.0;
    if (spec.height >= 2) {
        t = static_cast<double>(imageRow - pad) / (spec.height - 1);
        t = std::max(0.0, std::min(1.0, t));
    }
    Rgb c;
    c.r = roundHalfAway(spec.topColour.r + (spec.bottomColour.r - spec.topColour.r) * t);
    c.g = roundHalfAway(spec.topColour.g + (spec.bottomColour.g - spec.topColour.g) * t);
    c.b = roundHalfAway(spec.topColour.b + (spec.bottomColour.b - spec.topColour.b) * t);
    return c;
}

std::uint32_t packRgb(Rgb c) {
    return (static_cast<std::uint32_t>(clampChannel(c.r)) << 16) |
           (static_cast<std::uint32_t>(clampChannel(c.g)) << 8) | static_cast<std::uint32_t>(clampChannel(c.b));
}

bool isInner(const ShapeSpec& spec, int x, int y) {
    const int w = spec.width, h = spec.height, r = spec.radius, b = spec.borderWidth;
    return r < x && x < w - r - 1 && b < y && y < h - b - 1 && b < x && x < w - b - 1;
}

int shapePad(const ShapeSpec& spec) {
    return spec.shadowOpacity > 0 ? std::abs(spec.shadowOffsetY) + spec.shadowBlur + 2 : 2;
}

// One pixel (x, y in shape coordinates) of either rendering, not inner.
std::uint32_t edgePixel(const ShapeSpec& spec, const EdgeGeometry& g, Rgb row, bool opaque) {
    const Rgb bg = spec.behindColour;
    EdgeSample e = sampleEdge(spec, g, row);
    if (opaque) {
        Rgb shadowed{roundHalfAway(bg.r - bg.r * e.shadowAlpha), roundHalfAway(bg.g - bg.g * e.shadowAlpha),
                     roundHalfAway(bg.b - bg.b * e.shadowAlpha)};
        if (e.coverage <= 0) return packRgb(shadowed);
        Rgb c{roundHalfAway(shadowed.r + (e.colour.r - shadowed.r) * e.coverage),
              roundHalfAway(shadowed.g + (e.colour.g - shadowed.g) * e.coverage),
              roundHalfAway(shadowed.b + (e.colour.b - shadowed.b) * e.coverage)};
        return packRgb(c);
    }
    if (e.coverage <= 0)
        return e.shadowAlpha > 0 ? static_cast<std::uint32_t>(clampChannel(roundHalfAway(255 * e.shadowAlpha))) << 24
                                 : 0u;
    double a = e.shadowAlpha * (1 - e.coverage) + e.coverage;
    Rgb c{roundHalfAway(e.colour.r * e.coverage / a), roundHalfAway(e.colour.g * e.coverage / a),
          roundHalfAway(e.colour.b * e.coverage / a)};
    return (static_cast<std::uint32_t>(clampChannel(roundHalfAway(255 * a))) << 24) | packRgb(c);
}

std::uint32_t edgePixel(const ShapeSpec& spec, int x, int y, Rgb row, bool opaque) {
    return edgePixel(spec, edgeGeometry(spec, x, y), row, opaque);
}

// The edge pixels' geometry of the rows along the straight sides, worked out
// once for the whole shape. In such a row (qy <= 0 and qy <= qx for every
// edge column, and so for the shadow's qys) boxDistance takes oy = 0 and
// min(max(qx, qy), 0) = min(qx, 0): the very same doubles as in any other
// such row, so only the row colour differs from one to the next.
struct EdgeColumns {
    bool known = false;
    double qxLeast = 0.0;               // the least qx of the row's edge columns
    std::vector<EdgeGeometry> geometry; // per column of the row's left half; the run's are unused
    // The last straight row rendered and its row colour: a straight row of
    // the same colour (a gradient keeps each colour for several rows) is
    // the very same pixels.
    std::vector<std::uint32_t> lastStraight;
    Rgb lastColour;
    // The rows above the shape, by the shadow's qys. A row above or below
    // the shape covers nothing of it (its qy is at least radius + 0.5, so
    // every box distance is at least 0.5): its pixels are its shadow's alone,
    // and a row below with the same qys is the very same pixels.
    std::map<double, std::vector<std::uint32_t>> shadowRows;
};

// Rasterises image row j (width + 2 pad pixels) of either rendering into
// `out`; `opaque` composites over behindColour. Rows of one shape rendered
// with the same columns share the straight rows' geometry.
void renderShapeRow(const ShapeSpec& spec, int pad, int width, int j, bool opaque, std::uint32_t* out,
                    EdgeColumns* columns = nullptr) {
    const Rgb row = rowColour(spec, j, pad);
    const int y = j - pad;
    const bool outside = columns && spec.shadowOpacity > 0 && (y < 0 || y >= spec.height);
    double outsideQys = 0.0;
    if (outside) {
        const double halfH = spec.height / 2.0;
        outsideQys = std::fabs(y - spec.shadowOffsetY + 0.5 - halfH) - (halfH - spec.radius);
        if (y >= spec.height) {
            const auto found = columns->shadowRows.find(outsideQys);
            if (found != columns->shadowRows.end()) {
                std::copy(found->second.begin(), found->second.end(), out);
                return;
            }
        }
    }
    // Most of a row is one run of equal pixels, worked out once: the inner
    // pixels (isInner), the plain row colour; or, in a row above or below
    // the straight sides of the shape and of its shadow, the columns between
    // the corners (x from radius to width - radius - 1), where the distances
    // to both boxes do not depend on x (sampleEdge's qx <= 0 and qy >= 0).
    const int edge = std::max(spec.radius, spec.borderWidth);
    int runFrom = width;
    int runTo = width;
    bool innerRun = false;
    if (spec.borderWidth < y && y < spec.height - spec.borderWidth - 1) {
        runFrom = std::max(0, std::min(width, edge + 1 + pad));
        runTo = std::min(width, spec.width - edge - 1 + pad);
        innerRun = true;
    } else {
        const double halfH = spec.height / 2.0;
        const double r = spec.radius;
        const double qy = std::fabs(y + 0.5 - halfH) - (halfH - r);
        const double qys = std::fabs(y - spec.shadowOffsetY + 0.5 - halfH) - (halfH - r);
        if (qy >= 0 && (!(spec.shadowOpacity > 0) || qys >= 0)) {
            runFrom = std::max(0, std::min(width, spec.radius + pad));
            runTo = std::min(width, spec.width - spec.radius + pad);
        }
    }
    if (runFrom >= runTo) runFrom = runTo = width;
    // A row is the same read from either end (sampleEdge takes |x + 0.5 -
    // width / 2|, exact in doubles), and so is its run: the left half is
    // worked out, the right half mirrors it.
    const int half = (width + 1) / 2;
    bool straight = false;
    if (columns && innerRun) {
        if (!columns->known) {
            columns->known = true;
            columns->qxLeast = 0.0;
            const double halfW = spec.width / 2.0;
            for (int i = 0; i < half; ++i) {
                if (i >= runFrom && i < runTo) continue;
                columns->qxLeast = std::min(columns->qxLeast, std::fabs(i - pad + 0.5 - halfW) - (halfW - spec.radius));
            }
        }
        const double halfH = spec.height / 2.0;
        const double r = spec.radius;
        const double qy = std::fabs(y + 0.5 - halfH) - (halfH - r);
        const double qys = std::fabs(y - spec.shadowOffsetY + 0.5 - halfH) - (halfH - r);
        straight = qy <= columns->qxLeast && (!(spec.shadowOpacity > 0) || qys <= columns->qxLeast);
        if (straight && columns->geometry.empty()) {
            columns->geometry.resize(static_cast<std::size_t>(half));
            for (int i = 0; i < half; ++i)
                if (i < runFrom || i >= runTo) columns->geometry[static_cast<std::size_t>(i)] = edgeGeometry(spec, i - pad, y);
        }
    }
    if (straight && !columns->lastStraight.empty() && columns->lastColour == row) {
        std::copy(columns->lastStraight.begin(), columns->lastStraight.end(), out);
        return;
    }
    for (int i = 0; i < half; ++i) {
        if (i == runFrom) {
            const std::uint32_t pixel =
                innerRun ? (opaque ? 0u : 0xFF000000u) | packRgb(row) : edgePixel(spec, i - pad, y, row, opaque);
            std::fill(out + runFrom, out + runTo, pixel);
            i = runTo - 1;
            continue;
        }
        out[i] = straight ? edgePixel(spec, columns->geometry[static_cast<std::size_t>(i)], row, opaque)
                          : edgePixel(spec, i - pad, y, row, opaque);
    }
    for (int i = runFrom < half ? std::max(half, runTo) : half; i < width; ++i) out[i] = out[width - 1 - i];
    if (straight) {
        columns->lastStraight.assign(out, out + width);
        columns->lastColour = row;
    }
    if (outside && y < 0) columns->shadowRows[outsideQys].assign(out, out + width);
}

ShapeImage renderShape(const ShapeSpec& spec, bool opaque) {
    ShapeImage image;
    image.pad = shapePad(spec);
    image.width = spec.width + 2 * image.pad;
    image.height = spec.height + 2 * image.pad;
    if (image.width <= 0 || image.height <= 0) {
        image.width = image.height = 0;
        return image;
    }
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0u);
    EdgeColumns columns;
    for (int j = 0; j < image.height; ++j)
        renderShapeRow(spec, image.pad, image.width, j, opaque,
                       &image.pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(image.width)], &columns);
    return image;
}

// One ARGB shape pixel over a 0xRRGGBB pixel: the same integer arithmetic
// wherever a shape is composited.
// Each channel is (sc * alpha + wc * (255 - alpha)) / 255, rounded down: red
// and blue side by side in one word (each sum stays below 2^16), and the
// division as (v + 1 + (v >> 8)) >> 8, equal to v / 255 for every sum here.
inline std::uint32_t blendOver(std::uint32_t s, std::uint32_t behind) {
    const std::uint32_t alpha = s >> 24;
    if (alpha == 255) return s & 0xFFFFFFu;
    if (alpha == 0) return behind;
    const std::uint32_t rest = 255 - alpha;
    const std::uint32_t rb = (s & 0xFF00FFu) * alpha + (behind & 0xFF00FFu) * rest;
    const std::uint32_t g = ((s >> 8) & 0xFFu) * alpha + ((behind >> 8) & 0xFFu) * rest;
    const std::uint32_t rbOut = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    const std::uint32_t gOut = (g + 1 + (g >> 8)) >> 8;
    return rbOut | (gOut << 8);
}

// Rasterises the shape twice, a row at a time (never the whole image): once
// for the opaque runs, the visible rectangle and the flat middle, once for
// the band pixels.
CachedShape describeShape(const ShapeSpec& spec) {
    CachedShape shape;
    shape.spec = spec;
    shape.pad = shapePad(spec);
    const int w = std::max(0, spec.width + 2 * shape.pad);
    const int h = w > 0 ? std::max(0, spec.height + 2 * shape.pad) : 0;
    shape.width = w;
    shape.height = h;
    shape.opaqueFrom.assign(static_cast<std::size_t>(h), w);
    shape.opaqueTo.assign(static_cast<std::size_t>(h), w);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));

    // The inner pixels of the rasteriser are the plain row colour, so their
    // bounding rectangle is flat row by row; checked all the same, since a
    // wrong guess here would change what is drawn.
    const int pad = shape.pad;
    const int edge = std::max(spec.radius, spec.borderWidth);
    FrameArea flat{pad + edge + 1, pad + spec.borderWidth + 1, pad + spec.width - edge - 1,
                   pad + spec.height - spec.borderWidth - 1};
    bool ok = flat.left < flat.right && flat.top < flat.bottom;
    FrameArea visible{w, h, 0, 0};
    std::vector<std::uint32_t> flatColour;
    EdgeColumns columns;
    for (int j = 0; j < h; ++j) {
        renderShapeRow(spec, pad, w, j, false, row.data(), &columns);
        int from = 0;
        while (from < w && (row[static_cast<std::size_t>(from)] >> 24) != 255) ++from;
        int to = from;
        while (to < w && (row[static_cast<std::size_t>(to)] >> 24) == 255) ++to;
        shape.opaqueFrom[static_cast<std::size_t>(j)] = from;
        shape.opaqueTo[static_cast<std::size_t>(j)] = to;
        // The row's first and last pixels that are not fully transparent.
        int left = 0;
        while (left < w && (row[static_cast<std::size_t>(left)] >> 24) == 0) ++left;
        if (left < w) {
            int right = w;
            while ((row[static_cast<std::size_t>(right - 1)] >> 24) == 0) --right;
            visible.left = std::min(visible.left, left);
            visible.right = std::max(visible.right, right);
            visible.top = std::min(visible.top, j);
            visible.bottom = j + 1;
        }
        if (ok && j >= flat.top && j < flat.bottom) {
            const std::uint32_t first = row[static_cast<std::size_t>(flat.left)];
            if (!isInner(spec, flat.left - pad, j - pad) || (first >> 24) != 255) ok = false;
            for (int i = flat.left; ok && i < flat.right; ++i)
                if (row[static_cast<std::size_t>(i)] != first) ok = false;
            flatColour.push_back(first & 0xFFFFFFu);
        }
    }
    if (visible.left >= visible.right) visible = FrameArea{};
    shape.visible = visible;
    if (ok) {
        shape.flat = flat;
        shape.flatColour = std::move(flatColour);
    }
    const FrameArea& f = shape.flat;
    const FrameArea rects[4] = {ok ? FrameArea{0, 0, w, f.top} : FrameArea{0, 0, w, h},
                                ok ? FrameArea{0, f.bottom, w, h} : FrameArea{},
                                ok ? FrameArea{0, f.top, f.left, f.bottom} : FrameArea{},
                                ok ? FrameArea{f.right, f.top, w, f.bottom} : FrameArea{}};
    for (FrameArea r : rects) {
        r.left = std::max(r.left, visible.left);
        r.top = std::max(r.top, visible.top);
        r.right = std::min(r.right, visible.right);
        r.bottom = std::min(r.bottom, visible.bottom);
        if (r.left < r.right && r.top < r.bottom) {
            CachedShape::Band band;
            band.rect = r;
            band.runLeft = r.left;
            band.runRight = r.right;
            shape.bands.push_back(std::move(band));
        }
    }
    auto bandRows = [&](auto&& take) {
        for (int j = visible.top; j < visible.bottom; ++j) {
            bool needed = false;
            for (const CachedShape::Band& band : shape.bands)
                needed = needed || (j >= band.rect.top && j < band.rect.bottom);
            if (!needed) continue;
            renderShapeRow(spec, pad, w, j, false, row.data(), &columns);
            for (CachedShape::Band& band : shape.bands)
                if (j >= band.rect.top && j < band.rect.bottom) take(band, row.data());
        }
    };
    // The run of every row around the band's middle column, then the part
    // common to all rows; short runs are not worth it.
    bandRows([](CachedShape::Band& band, const std::uint32_t* px) {
        const int mid = (band.rect.left + band.rect.right) / 2;
        int l = mid;
        while (l > band.rect.left && px[l - 1] == px[mid]) --l;
        int r = mid + 1;
        while (r < band.rect.right && px[r] == px[mid]) ++r;
        band.runLeft = std::max(band.runLeft, l);
        band.runRight = std::min(band.runRight, r);
    });
    for (CachedShape::Band& band : shape.bands) {
        if (band.runRight - band.runLeft < 16) band.runLeft = band.runRight = band.rect.left;
        band.rowStart.reserve(static_cast<std::size_t>(band.rect.bottom - band.rect.top));
    }
    bandRows([](CachedShape::Band& band, const std::uint32_t* px) {
        const std::size_t start = band.argb.size();
        if (band.runLeft == band.runRight) {
            band.argb.insert(band.argb.end(), px + band.rect.left, px + band.rect.right);
        } else {
            band.argb.insert(band.argb.end(), px + band.rect.left, px + band.runLeft + 1);
            band.argb.insert(band.argb.end(), px + band.runRight, px + band.rect.right);
        }
        if (!band.rowStart.empty()) {
            const auto above = band.argb.begin() + static_cast<std::ptrdiff_t>(band.rowStart.back());
            const auto row = band.argb.begin() + static_cast<std::ptrdiff_t>(start);
            if (std::equal(row, band.argb.end(), above)) {
                band.argb.resize(start);
                band.rowStart.push_back(band.rowStart.back());
                return;
            }
        }
        band.rowStart.push_back(static_cast<std::uint32_t>(start));
    });
    for (CachedShape::Band& band : shape.bands) giveBackSpareRoom(band.argb);
    return shape;
}

// Row j (image coordinates) of a band, columns [from, to), into out.
void bandRow(const CachedShape::Band& band, int j, int from, int to, std::uint32_t* out) {
    const FrameArea& r = band.rect;
    const bool runs = band.runLeft != band.runRight;
    const std::uint32_t* row = &band.argb[band.rowStart[static_cast<std::size_t>(j - r.top)]];
    if (!runs) {
        std::memcpy(out, row + (from - r.left), sizeof(std::uint32_t) * static_cast<std::size_t>(to - from));
        return;
    }
    // Up to the run, the run, after it.
    const int a = std::min(to, band.runLeft);
    for (int i = from; i < a; ++i) *out++ = row[i - r.left];
    const int b = std::min(to, band.runRight);
    for (int i = std::max(from, band.runLeft); i < b; ++i) *out++ = row[band.runLeft - r.left];
    const int skip = band.runRight - band.runLeft - 1;
    for (int i = std::max(from, band.runRight); i < to; ++i) *out++ = row[i - r.left - skip];
}

// Set by the temporary handler around the read-back; only meaningful between
// the two XSync calls of guardedGetImage.
bool readBackRefused = false;

int recordReadBackError(Display*, XErrorEvent*) {
    readBackRefused = true;
    return 0;
}

// The server refuses XGetImage for areas not entirely on screen (unmapped or
// partly off-screen windows). That is an ordinary outcome here, so the error
// is caught for this one request and never reaches the program's handler.
XImage* guardedGetImage(Display* display, Drawable drawable, int x, int y, unsigned w, unsigned h) {
    XSync(display, False);
    readBackRefused = false;
    auto previous = XSetErrorHandler(recordReadBackError);
    XImage* image = XGetImage(display, drawable, x, y, w, h, AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (readBackRefused && image) {
        XDestroyImage(image);
        image = nullptr;
    }
    readBackRefused = false;
    return image;
}

Rgb lighten(Rgb c) {
    const double f = smoothStyle.lightenFactor;
    return Rgb{roundHalfAway(c.r + (255 - c.r) * f), roundHalfAway(c.g + (255 - c.g) * f),
               roundHalfAway(c.b + (255 - c.b) * f)};
}

Rgb darken(Rgb c, double f) {
    return Rgb{roundHalfAway(c.r - c.r * f), roundHalfAway(c.g - c.g * f), roundHalfAway(c.b - c.b * f)};
}

bool drawStyleBody(DrawContext& dc, const Style& style, int left, int top, int right, int bottom, int radius,
                   double strength) {
    return drawSmoothShape(dc, left, top, right, bottom, radius, lighten(style.background),
                           darken(style.background, smoothStyle.darkenFactor), style.frame, strength, nullptr);
}

void growBox(FrameArea& box, int left, int top, int right, int bottom) {
    if (left >= right || top >= bottom) return;
    if (box.left >= box.right) {
        box = FrameArea{left, top, right, bottom};
        return;
    }
    box.left = std::min(box.left, left);
    box.top = std::min(box.top, top);
    box.right = std::max(box.right, right);
    box.bottom = std::max(box.bottom, bottom);
}

// The smallest rectangle holding every not fully opaque pixel of the clipped
// image [x0, x1) x [y0, y1) that lies in a drawn area of the frame: only there
// does the pixmap hold anything but the background.
FrameArea readBackBox(const DrawContext& dc, const CachedShape& shape, int imageLeft, int imageTop, int x0, int y0,
                      int x1, int y1) {
    FrameArea box;
    for (const FrameArea& area : drawnFrameAreas(dc)) {
        const int ax0 = std::max(x0, area.left);
        const int ax1 = std::min(x1, area.right);
        const int ay0 = std::max(y0, area.top);
        const int ay1 = std::min(y1, area.bottom);
        for (int y = ay0; y < ay1; ++y) {
            const std::size_t j = static_cast<std::size_t>(y - imageTop);
            const int opaqueLeft = imageLeft + shape.opaqueFrom[j];
            const int opaqueRight = imageLeft + shape.opaqueTo[j];
            growBox(box, ax0, y, std::min(ax1, opaqueLeft), y + 1);
            growBox(box, std::max(ax0, opaqueRight), y, ax1, y + 1);
        }
    }
    return box;
}

// Puts 0xRRGGBB words into `drawable` through `gc`; false when the image
// cannot be created.
bool putWords(Display* display, Drawable drawable, GC gc, std::uint32_t* words, int width, int height, int x, int y) {
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(words), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    if (!image) return false;
    image->byte_order = LSBFirst;
    XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    image->data = nullptr; // the words belong to the caller
    XDestroyImage(image);
    return true;
}

// Makes the shape's server-side pixmap hold its bands over `background`.
bool ensureOverPixmap(Display* display, Drawable like, CachedShape& shape, std::uint32_t background) {
    if (shape.over && shape.display == display && shape.overPixel == background) return true;
    const int vw = shape.visible.right - shape.visible.left;
    const int vh = shape.visible.bottom - shape.visible.top;
    if (vw <= 0 || vh <= 0) return true;
    if (!shape.over || shape.display != display) {
        shape.over = XCreatePixmap(display, like, static_cast<unsigned>(vw), static_cast<unsigned>(vh),
                                   static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
        shape.display = display;
    }
    // A GC of its own: a frame's GC may be clipped to the frame's damage.
    GC uploadGc = XCreateGC(display, like, 0, nullptr);
    // In strips of a few thousand pixels, so no band is ever whole on this side.
    constexpr int kStripPixels = 4096;
    for (const CachedShape::Band& band : shape.bands) {
        const int bw = band.rect.right - band.rect.left;
        const int rows = std::max(1, kStripPixels / bw);
        for (int top = band.rect.top; top < band.rect.bottom; top += rows) {
            const int bottom = std::min(band.rect.bottom, top + rows);
            frameScratch.resize(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bottom - top));
            for (int j = top; j < bottom; ++j) {
                std::uint32_t* out = &frameScratch[static_cast<std::size_t>(j - top) * static_cast<std::size_t>(bw)];
                bandRow(band, j, band.rect.left, band.rect.right, out);
                for (int i = 0; i < bw; ++i) out[i] = blendOver(out[i], background);
            }
            if (!putWords(display, shape.over, uploadGc, frameScratch.data(), bw, bottom - top,
                          band.rect.left - shape.visible.left, top - shape.visible.top)) {
                XFreeGC(display, uploadGc);
                XFreePixmap(display, shape.over);
                shape.over = 0;
                return false;
            }
        }
    }
    // The flat middle, run by run of one colour: a frame then copies it in
    // one request instead of filling every run again.
    for (int top = shape.flat.top; top < shape.flat.bottom;) {
        const std::uint32_t colour = shape.flatColour[static_cast<std::size_t>(top - shape.flat.top)];
        int bottom = top + 1;
        while (bottom < shape.flat.bottom && shape.flatColour[static_cast<std::size_t>(bottom - shape.flat.top)] == colour)
            ++bottom;
        XSetForeground(display, uploadGc, colour);
        XFillRectangle(display, shape.over, uploadGc, shape.flat.left - shape.visible.left, top - shape.visible.top,
                       static_cast<unsigned>(shape.flat.right - shape.flat.left), static_cast<unsigned>(bottom - top));
        top = bottom;
    }
    XFreeGC(display, uploadGc);
    shape.overPixel = background;
    return true;
}

// Whether nothing drawn into `area` can show: a partial frame's damage or
// the clip the frame's drawing has now leaves all of it out.
bool leftOut(const FrameKnowledge& frame, const FrameArea& area) {
    const unsigned w = static_cast<unsigned>(area.right - area.left);
    const unsigned h = static_cast<unsigned>(area.bottom - area.top);
    return (frame.damage && XRectInRegion(frame.damage, area.left, area.top, w, h) == RectangleOut) ||
           (frame.clipped && frame.clip && XRectInRegion(frame.clip, area.left, area.top, w, h) == RectangleOut);
}

// Composites a cached shape into the drawable of the frame being composed
// (the back buffer's pixmap, or the window cleared for an immediate frame),
// at (imageLeft, imageTop). Unlike the general path it knows the drawable's
// size and background, reads back only where something other than the
// background may lie under a translucent pixel, and of the window only the
// part on the screen (elsewhere nothing it draws is seen, and the server
// would refuse the read-back); it copies the bands over the background from
// the server's own pixmap, and draws the flat middle with fills. The pixels
// are the same as the general path's.
bool composeIntoFrame(DrawContext& dc, CachedShape& shape, int imageLeft, int imageTop) {
    Display* display = dc.display;
    const Drawable pixmap = dc.drawable;
    GC gc = dc.gc;
    const FrameKnowledge& frame = dc.backBuffer.frame;
    const int x0 = std::max(imageLeft + shape.visible.left, 0);
    const int y0 = std::max(imageTop + shape.visible.top, 0);
    const int x1 = std::min(frame.width, imageLeft + shape.visible.right);
    const int y1 = std::min(frame.height, imageTop + shape.visible.bottom);
    if (x0 >= x1 || y0 >= y1) return true;
    // A partial frame shows nothing of a shape outside its damage: no
    // read-back and no copies for it (what the pixmap holds there stays).
    if (frame.damage && XRectInRegion(frame.damage, x0, y0, static_cast<unsigned>(x1 - x0),
                                      static_cast<unsigned>(y1 - y0)) == RectangleOut) {
        markFrameDrawn(dc, FrameArea{x0, y0, x1, y1});
        return true;
    }

    const std::uint32_t background = static_cast<std::uint32_t>(frame.background) & 0xFFFFFFu;
    if (!ensureOverPixmap(display, pixmap, shape, background)) return false;
    FrameArea box = readBackBox(dc, shape, imageLeft, imageTop, x0, y0, x1, y1);
    box.left = std::max(box.left, frame.readable.left);
    box.top = std::max(box.top, frame.readable.top);
    box.right = std::min(box.right, frame.readable.right);
    box.bottom = std::min(box.bottom, frame.readable.bottom);
    XImage* behind = nullptr;
    if (box.left < box.right && box.top < box.bottom) {
        const unsigned bw = static_cast<unsigned>(box.right - box.left);
        const unsigned bh = static_cast<unsigned>(box.bottom - box.top);
        if (pixmap == dc.backBuffer.pixmap) {
            // A pixmap never refuses a read-back.
            behind = XGetImage(display, pixmap, box.left, box.top, bw, bh, AllPlanes, ZPixmap);
            if (!behind) return false;
        } else {
            // A window that moved off the screen meanwhile shows none of it.
            behind = guardedGetImage(display, pixmap, box.left, box.top, bw, bh);
        }
    } else {
        box = FrameArea{};
    }
    const bool direct = behind && behind->bits_per_pixel == 32 && behind->byte_order == LSBFirst;

    // The flat middle, clipped; copied from the shape's pixmap after the bands.
    FrameArea flat{std::max(x0, imageLeft + shape.flat.left), std::max(y0, imageTop + shape.flat.top),
                   std::min(x1, imageLeft + shape.flat.right), std::min(y1, imageTop + shape.flat.bottom)};
    if (flat.left >= flat.right || flat.top >= flat.bottom) flat = FrameArea{x1, y1, x1, y1};

    // Each band, clipped, is copied as over the background; where something
    // may lie behind a translucent pixel it is composited over what was read
    // back and put over the copy.
    for (const CachedShape::Band& band : shape.bands) {
        const int bx0 = std::max(x0, imageLeft + band.rect.left);
        const int by0 = std::max(y0, imageTop + band.rect.top);
        const int bx1 = std::min(x1, imageLeft + band.rect.right);
        const int by1 = std::min(y1, imageTop + band.rect.bottom);
        if (bx0 >= bx1 || by0 >= by1) continue;
        // Nor for a band that the damage or the clip leaves out, beside a
        // shape that reaches them.
        if (leftOut(frame, FrameArea{bx0, by0, bx1, by1})) continue;
        XCopyArea(display, shape.over, pixmap, gc, bx0 - imageLeft - shape.visible.left,
                  by0 - imageTop - shape.visible.top, static_cast<unsigned>(bx1 - bx0),
                  static_cast<unsigned>(by1 - by0), bx0, by0);
        if (!behind) continue;
        const int ix0 = std::max(bx0, box.left);
        const int iy0 = std::max(by0, box.top);
        const int ix1 = std::min(bx1, box.right);
        const int iy1 = std::min(by1, box.bottom);
        if (ix0 >= ix1 || iy0 >= iy1) continue;
        const int iw = ix1 - ix0;
        frameScratch.resize(static_cast<std::size_t>(iw) * static_cast<std::size_t>(iy1 - iy0));
        bool changed = false;
        for (int y = iy0; y < iy1; ++y) {
            std::uint32_t* dst = &frameScratch[static_cast<std::size_t>(y - iy0) * static_cast<std::size_t>(iw)];
            const char* readRow = behind->data + (y - box.top) * behind->bytes_per_line;
            bandScratch.resize(static_cast<std::size_t>(iw));
            bandRow(band, y - imageTop, ix0 - imageLeft, ix1 - imageLeft, bandScratch.data());
            const std::uint32_t* src = bandScratch.data();
            for (int x = ix0; x < ix1; ++x) {
                const std::uint32_t sp = src[x - ix0];
                std::uint32_t& out = dst[x - ix0];
                const std::uint32_t alpha = sp >> 24;
                if (alpha == 255) {
                    out = sp & 0xFFFFFFu;
                    continue;
                }
                std::uint32_t win;
                if (direct)
                    std::memcpy(&win, readRow + 4 * (x - box.left), 4);
                else
                    win = static_cast<std::uint32_t>(XGetPixel(behind, x - box.left, y - box.top));
                win &= 0xFFFFFFu;
                // Much of a read-back is bare background after all, which
                // the copy already holds.
                if (win == background) {
                    out = alpha == 0 ? background : blendOver(sp, background);
                    continue;
                }
                out = alpha == 0 ? win : blendOver(sp, win);
                changed = true;
            }
        }
        // Without memory for the image the copy over the background stays:
        // drawing the shape again through the general path would composite
        // the parts already copied twice.
        if (changed) putWords(display, pixmap, gc, frameScratch.data(), iw, iy1 - iy0, ix0, iy0);
    }
    if (behind) XDestroyImage(behind);

    if (flat.left < flat.right && flat.top < flat.bottom && !leftOut(frame, flat))
        XCopyArea(display, shape.over, pixmap, gc, flat.left - imageLeft - shape.visible.left,
                  flat.top - imageTop - shape.visible.top, static_cast<unsigned>(flat.right - flat.left),
                  static_cast<unsigned>(flat.bottom - flat.top), flat.left, flat.top);
    markFrameDrawn(dc, FrameArea{x0, y0, x1, y1});
    return true;
}

} // namespace

int radiusForSize(int w, int h, int minRadius) {
    int r = std::min(std::max(smoothStyle.radiusBase, minRadius), scaled(40));
    if (h > scaled(89) || w > scaled(299)) {
        r = roundHalfAway(r * smoothStyle.radiusFactorLarge);
    } else {
        r = roundHalfAway(r * smoothStyle.radiusFactorSmall);
    }
    return std::max(0, std::min(r, std::min(w, h) / 2));
}

ShapeReach shapeReach(int shadowOffsetY, int shadowBlur) {
    // sampleEdge: the shadow is seen where its box distance is below half
    // the blur. One pixel more on every side for the rounding of centres.
    const double half = (shadowBlur > 0 ? shadowBlur : 1) / 2.0;
    const int side = static_cast<int>(std::ceil(half)) + 1;
    const int up = std::max(0, static_cast<int>(std::ceil(half - shadowOffsetY))) + 1;
    const int down = std::max(0, static_cast<int>(std::ceil(half + shadowOffsetY))) + 1;
    return ShapeReach{side, up, side, down};
}

ShapeReach smoothShapeReach() { return shapeReach(smoothStyle.shadowOffsetY, smoothStyle.shadowBlur); }

ShapeImage renderShapeArgb(const ShapeSpec& spec) { return renderShape(spec, false); }

ShapeImage renderShapeOpaque(const ShapeSpec& spec) { return renderShape(spec, true); }

std::size_t shapeImageCacheSize() { return shapeImageCache.size(); }

void clearShapeImageCache() {
    shapeImageCache.clear();
    frameScratch = std::vector<std::uint32_t>();
    bandScratch = std::vector<std::uint32_t>();
}

namespace {

ShapeSpec smoothShapeSpec(int w, int h, int radius, Rgb topColour, Rgb bottomColour, Rgb borderColour, double strength,
                          const Rgb* background) {
    ShapeSpec spec;
    spec.width = w;
    spec.height = h;
    spec.radius = std::min(radius, std::min(w, h) / 2);
    spec.borderWidth = smoothStyle.borderWidth;
    spec.shadowOffsetY = smoothStyle.shadowOffsetY;
    spec.shadowBlur = smoothStyle.shadowBlur;
    spec.shadowOpacity = strength * smoothStyle.shadowOpacity;
    spec.topColour = topColour;
    spec.bottomColour = bottomColour;
    spec.borderColour = borderColour;
    spec.behindColour = background ? *background : smoothStyle.shapeBackground;
    return spec;
}

// The shape of `spec` from the cache, described and entered when new.
CachedShape& cachedShape(Display* display, const ShapeSpec& spec) {
    auto found = shapeImageCache.find(spec);
    if (found == shapeImageCache.end()) {
        CachedShape described = describeShape(spec);
        if (shapeImageCache.size() > kShapeImageCacheBound) {
            for (auto& entry : shapeImageCache)
                if (entry.second.over && entry.second.display == display) XFreePixmap(display, entry.second.over);
            shapeImageCache.clear();
        }
        found = shapeImageCache.emplace(spec, std::move(described)).first;
    }
    return found->second;
}

} // namespace

bool drawSmoothShape(DrawContext& dc, int left, int top, int right, int bottom, int radius, Rgb topColour,
                     Rgb bottomColour, Rgb borderColour, double strength, const Rgb* background) {
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    const int w = right - left;
    const int h = bottom - top;
    if (w <= 2 || h <= 2) return false;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (!visual || visual->c_class != TrueColor || DefaultDepth(display, screen) < 24) return false;

    CachedShape& shape =
        cachedShape(display, smoothShapeSpec(w, h, radius, topColour, bottomColour, borderColour, strength, background));
    const ShapeSpec& spec = shape.spec;
    if (frameIsComposing(dc) && composeIntoFrame(dc, shape, left - shape.pad, top - shape.pad)) return true;
    if (shape.image.pixels.empty()) shape.image = renderShapeArgb(spec);
    const ShapeImage& cached = shape.image;

    Window root;
    int gx, gy;
    unsigned gw, gh, border, depth;
    if (!XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &border, &depth)) return false;

    const int imageLeft = left - cached.pad;
    const int imageTop = top - cached.pad;
    const FrameArea& visible = shape.visible;
    const int x0 = std::max(imageLeft + visible.left, 0);
    const int y0 = std::max(imageTop + visible.top, 0);
    const int x1 = std::min(static_cast<int>(gw), imageLeft + visible.right);
    const int y1 = std::min(static_cast<int>(gh), imageTop + visible.bottom);
    if (x0 >= x1 || y0 >= y1) return true;
    const int cw = x1 - x0;
    const int ch = y1 - y0;

    XImage* behind = guardedGetImage(display, drawable, x0, y0, static_cast<unsigned>(cw), static_cast<unsigned>(ch));
    if (behind) {
        std::vector<std::uint32_t> result(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
        const bool direct = behind->bits_per_pixel == 32 && behind->byte_order == LSBFirst;
        for (int row = 0; row < ch; ++row) {
            const std::uint32_t* src = &cached.pixels[static_cast<std::size_t>(y0 - imageTop + row) *
                                                          static_cast<std::size_t>(cached.width) +
                                                      static_cast<std::size_t>(x0 - imageLeft)];
            std::uint32_t* dst = &result[static_cast<std::size_t>(row) * static_cast<std::size_t>(cw)];
            for (int col = 0; col < cw; ++col) {
                const std::uint32_t s = src[col];
                if ((s >> 24) == 255) {
                    dst[col] = s & 0xFFFFFFu;
                    continue;
                }
                std::uint32_t win;
                if (direct) {
                    std::memcpy(&win, behind->data + row * behind->bytes_per_line + 4 * col, 4);
                } else {
                    win = static_cast<std::uint32_t>(XGetPixel(behind, col, row));
                }
                dst[col] = blendOver(s, win & 0xFFFFFFu);
            }
        }
        XDestroyImage(behind);
        return putWords(display, drawable, gc, result.data(), cw, ch, x0, y0);
    }

    ShapeImage opaque = renderShapeOpaque(spec);
    return putWords(display, drawable, gc, opaque.pixels.data(), opaque.width, opaque.height, imageLeft, imageTop);
}

bool fillShapeWithColour(DrawContext& dc, const Style& style, Rgb colour, bool smooth, double strength, int left,
                         int top, int right, int bottom, bool whiteMeansBackground) {
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    const int w = right - left;
    const int h = bottom - top;
    if (whiteMeansBackground) {
        if (!smoothStyle.enabled) {
            XFillRectangle(display, drawable, gc, left, top, static_cast<unsigned>(std::max(w, 0)),
                           static_cast<unsigned>(std::max(h, 0)));
            return false;
        }
        if (smoothActive() && smooth && style.hasRgb && colour == Rgb{255, 255, 255}) colour = style.background;
    }
    if (smoothActive() && smooth) {
        Rgb borderColour = style.hasRgb ? style.frame : darken(colour, 0.22);
        int radius = radiusForSize(w, h, fontHeight(style.font));
        if (drawSmoothShape(dc, left, top, right, bottom, radius, lighten(colour),
                            darken(colour, smoothStyle.darkenFactor), borderColour, strength, nullptr))
            return true;
    }
    XFillRectangle(display, drawable, gc, left, top, static_cast<unsigned>(std::max(w, 0)),
                   static_cast<unsigned>(std::max(h, 0)));
    return false;
}

FrameArea fillShapeOpaqueArea(DrawContext& dc, const Style& style, Rgb colour, bool smooth, double strength, int left,
                              int top, int right, int bottom, bool whiteMeansBackground) {
    const FrameArea whole{left, top, std::max(left, right), std::max(top, bottom)};
    if (whiteMeansBackground) {
        if (!smoothStyle.enabled) return whole;
        if (smoothActive() && smooth && style.hasRgb && colour == Rgb{255, 255, 255}) colour = style.background;
    }
    if (!(smoothActive() && smooth)) return whole;
    // A smooth shape that cannot be drawn falls back to the plain fill of
    // the whole rectangle, which holds the flat middle too.
    const int w = right - left;
    const int h = bottom - top;
    if (w <= 2 || h <= 2) return whole;
    const Rgb borderColour = style.hasRgb ? style.frame : darken(colour, 0.22);
    const int radius = radiusForSize(w, h, fontHeight(style.font));
    const CachedShape& shape = cachedShape(dc.display, smoothShapeSpec(w, h, radius, lighten(colour),
                                                                       darken(colour, smoothStyle.darkenFactor),
                                                                       borderColour, strength, nullptr));
    const FrameArea& f = shape.flat;
    if (f.left >= f.right || f.top >= f.bottom) return FrameArea{};
    const int imageLeft = left - shape.pad;
    const int imageTop = top - shape.pad;
    return FrameArea{imageLeft + f.left, imageTop + f.top, imageLeft + f.right, imageTop + f.bottom};
}

void drawPanel(DrawContext& dc, const Style& style, int left, int top, int right, int bottom) {
    if (smoothActive() && style.hasRgb) {
        int radius = radiusForSize(right - left, bottom - top, fontHeight(style.font));
        if (drawStyleBody(dc, style, left, top, right, bottom, radius, 1.0)) return;
    }
    const bool smoothFill = fillRounded(dc, style, left, top, right, bottom);
    outlineRounded(dc, style, left, top, right, bottom, smoothFill);
}

bool fillRounded(DrawContext& dc, const Style& style, int left, int top, int right, int bottom) {
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    const int w = right - left;
    const int h = bottom - top;
    if (smoothActive() && style.hasRgb) {
        int radius = radiusForSize(w, h, fontHeight(style.font));
        if (drawStyleBody(dc, style, left, top, right, bottom, radius, 0.5)) return true;
    }
    XSetForeground(display, gc, style.backgroundPixel);
    const int r = style.cornerRadius;
    if (r > 0 && 2 * r < std::min(w, h)) {
        const unsigned d = static_cast<unsigned>(2 * r);
        XFillRectangle(display, drawable, gc, left + r, top, static_cast<unsigned>(w - 2 * r), static_cast<unsigned>(h));
        XFillRectangle(display, drawable, gc, left, top + r, static_cast<unsigned>(w), static_cast<unsigned>(h - 2 * r));
        XFillArc(display, drawable, gc, left, top, d, d, 5760, 5760);
        XFillArc(display, drawable, gc, right - 2 * r, top, d, d, 0, 5760);
        XFillArc(display, drawable, gc, right - 2 * r, bottom - 2 * r, d, d, 17280, 5760);
        XFillArc(display, drawable, gc, left, bottom - 2 * r, d, d, 11520, 5760);
    } else {
        XFillRectangle(display, drawable, gc, left, top, static_cast<unsigned>(std::max(w, 0)),
                       static_cast<unsigned>(std::max(h, 0)));
    }
    return false;
}

void outlineRounded(DrawContext& dc, const Style& style, int left, int top, int right, int bottom,
                    bool smoothFillBelow) {
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    // A smooth fill already drew a one-pixel border band.
    // The smooth fill's border band is as wide as the smooth style's border.
    if (smoothFillBelow && style.lineWidth <= smoothStyle.borderWidth) return;

    XSetForeground(display, gc, style.framePixel);
    setLineWidth(display, gc, style.lineWidth);
    const int r = style.cornerRadius;
    if (r <= 0) {
        XDrawRectangle(display, drawable, gc, left, top, static_cast<unsigned>(std::max(right - left, 0)),
                       static_cast<unsigned>(std::max(bottom - top, 0)));
        return;
    }
    const unsigned d = static_cast<unsigned>(2 * r);
    XDrawLine(display, drawable, gc, left + r, top, right - r, top);
    XDrawLine(display, drawable, gc, right, top + r, right, bottom - r);
    XDrawLine(display, drawable, gc, left, top + r, left, bottom - r);
    XDrawLine(display, drawable, gc, left + r, bottom, right - r, bottom);
    XDrawArc(display, drawable, gc, left, top, d, d, 5760, 5760);
    XDrawArc(display, drawable, gc, right - 2 * r, top, d, d, 0, 5760);
    XDrawArc(display, drawable, gc, right - 2 * r, bottom - 2 * r, d, d, 17280, 5760);
    XDrawArc(display, drawable, gc, left, bottom - 2 * r, d, d, 11520, 5760);
}

void drawButtonFace(DrawContext& dc, const Style& style, int left, int top, int right, int bottom) {
    if (smoothActive() && style.hasRgb) {
        int radius = roundHalfAway(std::min(std::max(smoothStyle.radiusBase, fontHeight(style.font)), scaled(40)) *
                                   smoothStyle.radiusFactorSmall);
        int half = std::min(right - left, bottom - top) / 2;
        if (half < radius) radius = std::max(0, half);
        if (drawStyleBody(dc, style, left, top, right, bottom, radius, 1.0)) return;
    }
    const bool smoothFill = fillRounded(dc, style, left, top, right, bottom);
    outlineRounded(dc, style, left, top, right, bottom, smoothFill);
}

int textInset(const XFontStruct* font) {
    if (!smoothActive()) return scaled(2);
    return std::max(scaled(2), roundHalfAway(std::min(std::max(smoothStyle.radiusBase, fontHeight(font)), scaled(40)) *
                                             smoothStyle.textPadFactor));
}

void drawCenteredText(DrawContext& dc, const Style& style, int left, int top, int right, int bottom,
                      const std::string& text) {
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    if (!style.font || text.empty()) return;
    const int pad = textInset(style.font);
    const int w = right - left;
    const std::string shown = ellipsize(text, style.font, w - 2 * pad);
    if (shown.empty()) return;
    XSetFont(display, gc, style.font->fid);
    XSetForeground(display, gc, style.textPixel);
    const int tw = textWidth(style.font, shown);
    int x = tw > w ? left + pad : left + std::max(pad, floorDiv(w - tw, 2));
    if (right - pad - tw >= left + pad) x = std::min(x, right - pad - tw);
    const int y = top + floorDiv(bottom - top + style.font->ascent - style.font->descent, 2);
    XDrawString(display, drawable, gc, x, y, shown.data(), static_cast<int>(shown.size()));
}

Rgb smoothFillColourAt(Rgb colour, int row, int height) {
    ShapeSpec spec;
    spec.height = height;
    spec.topColour = lighten(colour);
    spec.bottomColour = darken(colour, smoothStyle.darkenFactor);
    return rowColour(spec, row, 0);
}
