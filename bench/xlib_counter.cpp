// A counting shim around the Xlib calls the toolkit draws with, loaded with
// LD_PRELOAD into a benchmark (scripts/bench-ratios.sh does it for
// frame_bench) or into the program itself (scripts/bench-frames.sh): between
// two XSync calls (and, with $KOVANLETH_XCOUNT_FLUSH set, XFlush calls too,
// since the program ends its frames with XFlush and never waits) it counts
// the protocol requests the client sent (from Xlib's own request sequence,
// so requests that Xlib merges into one, such as consecutive XFillRectangle
// calls, count once, as the server sees them) and the pixels written: fills,
// copies, images and clears after clipping by the GC's clip region and the
// drawable's size; lines, arcs, rectangles and text by their bounding boxes,
// clipped the same way. Each interval becomes one line of
// $KOVANLETH_XCOUNT_OUT, "REQUESTS PIXELS", and "window" marks where a window
// was created, so a reader can tell a benchmark's set-up from its measured
// frames. Lines are written as they come: the program's worker ends the
// process with _exit, which runs no exit handler. The shim sends no request
// of its own.
//
// For counting the X server's own work on a run of frames
// (scripts/bench-server-cost.sh runs the server under callgrind), with
// $KOVANLETH_XCOUNT_MARK = "FROM FRAMES" the shim runs the command in
// $KOVANLETH_XCOUNT_MARK_START once the server has answered the XSync that
// ends interval FROM after a window's creation, and the command in
// $KOVANLETH_XCOUNT_MARK_END once it has answered the one that ends interval
// FROM + FRAMES, then ends the process: what the server did in between is
// exactly those FRAMES intervals. A window made before FROM + FRAMES starts
// the count again (a benchmark's next run).
#include <X11/Xlib.h>
#include <X11/Xregion.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Span {
    long x1, y1, x2, y2; // x2, y2 exclusive
};

struct GcState {
    bool clipped = false;
    std::vector<Span> clip;
    int lineWidth = 0;
    Font font = 0;
};

struct Counter {
    std::mutex mutex;
    std::unordered_map<GC, GcState> gcs;
    std::unordered_map<Drawable, Span> sizes; // windows and pixmaps made by this client
    std::unordered_map<Font, XFontStruct*> fonts;
    unsigned long requestsAtLastSync = 0;
    bool started = false;
    unsigned long long pixels = 0;
    std::FILE* out = nullptr;
    bool outOpened = false;
    long intervalsSinceWindow = 0;
};

Counter& counter() {
    static Counter* c = new Counter; // never destroyed: other threads may still draw at exit
    return *c;
}

// Writes one line of the output at once, the counter's mutex held.
void writeLine(Counter& c, const std::string& line) {
    if (!c.outOpened) {
        c.outOpened = true;
        const char* path = std::getenv("KOVANLETH_XCOUNT_OUT");
        if (path && *path) c.out = std::fopen(path, "w");
    }
    if (!c.out) return;
    std::fputs(line.c_str(), c.out);
    std::fputc('\n', c.out);
    std::fflush(c.out);
}

bool flushEndsIntervals() {
    static const bool enabled = std::getenv("KOVANLETH_XCOUNT_FLUSH") != nullptr;
    return enabled;
}

// Closes the interval that ends with this call (XSync, or XFlush when asked)
// and opens the next, which starts with the requests sent after it.
void endInterval(Display* display) {
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    const unsigned long now = XNextRequest(display);
    if (c.started) writeLine(c, std::to_string(now - c.requestsAtLastSync) + " " + std::to_string(c.pixels));
    ++c.intervalsSinceWindow;
    c.pixels = 0;
    c.requestsAtLastSync = now;
    c.started = true;
}

// The marks of $KOVANLETH_XCOUNT_MARK: after the server answered the XSync
// that ended interval `ended` since the last window.
void markServerWork(long ended) {
    static long from = -1;
    static long frames = 0;
    static bool read = false;
    if (!read) {
        read = true;
        const char* mark = std::getenv("KOVANLETH_XCOUNT_MARK");
        if (mark && std::sscanf(mark, "%ld %ld", &from, &frames) != 2) from = -1;
        if (frames <= 0) from = -1;
    }
    if (from < 0) return;
    const auto run = [](const char* variable) {
        const char* command = std::getenv(variable);
        if (command && *command && std::system(command) != 0) {
            std::fprintf(stderr, "xlib_counter: %s failed: %s\n", variable, command);
            _exit(1);
        }
    };
    if (ended == from) run("KOVANLETH_XCOUNT_MARK_START");
    if (ended == from + frames) {
        run("KOVANLETH_XCOUNT_MARK_END");
        _exit(0);
    }
}

template <typename F> F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*), "function pointer");
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        std::fprintf(stderr, "xlib_counter: no %s in the next library\n", name);
        std::abort();
    }
    F f;
    __builtin_memcpy(&f, &p, sizeof f);
    return f;
}

long area(const Span& b) { return b.x2 > b.x1 && b.y2 > b.y1 ? (b.x2 - b.x1) * (b.y2 - b.y1) : 0; }

Span meet(const Span& a, const Span& b) {
    return Span{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// Pixels of box on drawable through gc's clip (the clip's rectangles do not
// overlap, as X requires of a clip list).
long clippedArea(Counter& c, Drawable d, GC gc, Span box) {
    auto size = c.sizes.find(d);
    if (size != c.sizes.end()) box = meet(box, size->second);
    if (area(box) == 0) return 0;
    if (!gc) return area(box);
    auto g = c.gcs.find(gc);
    if (g == c.gcs.end() || !g->second.clipped) return area(box);
    long sum = 0;
    for (const Span& r : g->second.clip) sum += area(meet(box, r));
    return sum;
}

void add(Drawable d, GC gc, Span box) {
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.pixels += static_cast<unsigned long long>(clippedArea(c, d, gc, box));
}

// The font gc draws text in, when this client loaded it; the counter's
// mutex held.
XFontStruct* fontOf(Counter& c, GC gc) {
    auto g = c.gcs.find(gc);
    if (g == c.gcs.end()) return nullptr;
    auto found = c.fonts.find(g->second.font);
    return found != c.fonts.end() ? found->second : nullptr;
}

int halfWidth(GC gc) {
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto g = c.gcs.find(gc);
    int w = g == c.gcs.end() ? 0 : g->second.lineWidth;
    return w <= 1 ? 0 : (w + 1) / 2;
}

Span boxOf(long x, long y, long w, long h) { return Span{x, y, x + w, y + h}; }

void noteGcValues(GC gc, unsigned long mask, const XGCValues* values) {
    if (!values) return;
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    GcState& g = c.gcs[gc];
    if (mask & GCLineWidth) g.lineWidth = values->line_width;
    if (mask & GCFont) g.font = values->font;
    if (mask & GCClipMask) {
        // None, or a bitmap mask, which is counted as unclipped (over-counts).
        g.clipped = false;
        g.clip.clear();
    }
}

// With $KOVANLETH_XCOUNT_TRACE set, one line per call: the request number
// it starts at, its name and the pixels it wrote, so a frame's requests can
// be told apart (the gaps are the GC changes Xlib sends before a call).
struct Traced {
    Display* display;
    const char* name;
    unsigned long sequence;
    unsigned long long pixelsBefore;
    std::string detail; // after the name: a clip's number of rectangles
    static bool on() {
        static const bool enabled = std::getenv("KOVANLETH_XCOUNT_TRACE") != nullptr;
        return enabled;
    }
    Traced(Display* d, const char* n) : display(d), name(n), sequence(0), pixelsBefore(0) {
        if (!on()) return;
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        sequence = XNextRequest(d);
        pixelsBefore = c.pixels;
    }
    ~Traced() {
        if (!on() || std::string(name) == "XSync" || std::string(name) == "XFlush") return;
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        writeLine(c, "# " + std::to_string(sequence) + " " + name + detail + " " + std::to_string(c.pixels - pixelsBefore));
    }
};

// A font's metrics, for the bounding boxes of the texts drawn with it.
XFontStruct* rememberFont(XFontStruct* f) {
    if (f) {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.fonts[f->fid] = f;
    }
    return f;
}

} // namespace

extern "C" {

int XSync(Display* display, Bool discard) {
    static auto next = real<int (*)(Display*, Bool)>("XSync");
    Traced traced(display, __func__);
    endInterval(display);
    const int result = next(display, discard);
    long ended = 0;
    {
        // The round trip's own request belongs to neither interval.
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.requestsAtLastSync = XNextRequest(display);
        ended = c.intervalsSinceWindow;
    }
    markServerWork(ended);
    return result;
}

int XFlush(Display* display) {
    static auto next = real<int (*)(Display*)>("XFlush");
    if (flushEndsIntervals()) endInterval(display);
    return next(display);
}

Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                     unsigned border, int depth, unsigned klass, Visual* visual, unsigned long mask,
                     XSetWindowAttributes* attrs) {
    static auto next = real<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned,
                                       Visual*, unsigned long, XSetWindowAttributes*)>("XCreateWindow");
    Traced traced(display, __func__);
    Window w = next(display, parent, x, y, width, height, border, depth, klass, visual, mask, attrs);
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.sizes[w] = boxOf(0, 0, width, height);
    c.intervalsSinceWindow = 0;
    writeLine(c, "window");
    return w;
}

Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                           unsigned border, unsigned long borderPixel, unsigned long background) {
    static auto next = real<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                                       unsigned long)>("XCreateSimpleWindow");
    Traced traced(display, __func__);
    Window w = next(display, parent, x, y, width, height, border, borderPixel, background);
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.sizes[w] = boxOf(0, 0, width, height);
    c.intervalsSinceWindow = 0;
    writeLine(c, "window");
    return w;
}

int XResizeWindow(Display* display, Window w, unsigned width, unsigned height) {
    static auto next = real<int (*)(Display*, Window, unsigned, unsigned)>("XResizeWindow");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.sizes[w] = boxOf(0, 0, width, height);
    }
    return next(display, w, width, height);
}

Pixmap XCreatePixmap(Display* display, Drawable d, unsigned width, unsigned height, unsigned depth) {
    static auto next = real<Pixmap (*)(Display*, Drawable, unsigned, unsigned, unsigned)>("XCreatePixmap");
    Traced traced(display, __func__);
    Pixmap p = next(display, d, width, height, depth);
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.sizes[p] = boxOf(0, 0, width, height);
    return p;
}

XFontStruct* XLoadQueryFont(Display* display, const char* name) {
    static auto next = real<XFontStruct* (*)(Display*, const char*)>("XLoadQueryFont");
    Traced traced(display, __func__);
    return rememberFont(next(display, name));
}

// The program opens its fonts itself and asks their metrics with XQueryFont.
XFontStruct* XQueryFont(Display* display, XID id) {
    static auto next = real<XFontStruct* (*)(Display*, XID)>("XQueryFont");
    Traced traced(display, __func__);
    return rememberFont(next(display, id));
}

GC XCreateGC(Display* display, Drawable d, unsigned long mask, XGCValues* values) {
    static auto next = real<GC (*)(Display*, Drawable, unsigned long, XGCValues*)>("XCreateGC");
    Traced traced(display, __func__);
    GC gc = next(display, d, mask, values);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.gcs[gc] = GcState{};
    }
    noteGcValues(gc, mask, values);
    return gc;
}

int XChangeGC(Display* display, GC gc, unsigned long mask, XGCValues* values) {
    static auto next = real<int (*)(Display*, GC, unsigned long, XGCValues*)>("XChangeGC");
    Traced traced(display, __func__);
    noteGcValues(gc, mask, values);
    return next(display, gc, mask, values);
}

int XSetLineAttributes(Display* display, GC gc, unsigned width, int style, int cap, int join) {
    static auto next = real<int (*)(Display*, GC, unsigned, int, int, int)>("XSetLineAttributes");
    Traced traced(display, __func__);
    XGCValues v{};
    v.line_width = static_cast<int>(width);
    noteGcValues(gc, GCLineWidth, &v);
    return next(display, gc, width, style, cap, join);
}

int XSetFont(Display* display, GC gc, Font font) {
    static auto next = real<int (*)(Display*, GC, Font)>("XSetFont");
    Traced traced(display, __func__);
    XGCValues v{};
    v.font = font;
    noteGcValues(gc, GCFont, &v);
    return next(display, gc, font);
}

int XSetRegion(Display* display, GC gc, Region region) {
    static auto next = real<int (*)(Display*, GC, Region)>("XSetRegion");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        GcState& g = c.gcs[gc];
        g.clipped = true;
        g.clip.clear();
        for (long i = 0; i < region->numRects; ++i) {
            const BOX& b = region->rects[i];
            g.clip.push_back(Span{b.x1, b.y1, b.x2, b.y2});
        }
    }
    if (Traced::on()) traced.detail = "(" + std::to_string(region->numRects) + ")";
    return next(display, gc, region);
}

int XSetClipRectangles(Display* display, GC gc, int x, int y, XRectangle* rects, int n, int ordering) {
    static auto next = real<int (*)(Display*, GC, int, int, XRectangle*, int, int)>("XSetClipRectangles");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        GcState& g = c.gcs[gc];
        g.clipped = true;
        g.clip.clear();
        for (int i = 0; i < n; ++i) g.clip.push_back(boxOf(x + rects[i].x, y + rects[i].y, rects[i].width, rects[i].height));
    }
    if (Traced::on()) traced.detail = "(" + std::to_string(n) + ")";
    return next(display, gc, x, y, rects, n, ordering);
}

int XSetClipMask(Display* display, GC gc, Pixmap mask) {
    static auto next = real<int (*)(Display*, GC, Pixmap)>("XSetClipMask");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        GcState& g = c.gcs[gc];
        g.clipped = false; // None, or a bitmap: counted unclipped
        g.clip.clear();
    }
    return next(display, gc, mask);
}

int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned w, unsigned h) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, unsigned, unsigned)>("XFillRectangle");
    Traced traced(display, __func__);
    add(d, gc, boxOf(x, y, w, h));
    return next(display, d, gc, x, y, w, h);
}

int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rects, int n) {
    static auto next = real<int (*)(Display*, Drawable, GC, XRectangle*, int)>("XFillRectangles");
    Traced traced(display, __func__);
    for (int i = 0; i < n; ++i) add(d, gc, boxOf(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
    return next(display, d, gc, rects, n);
}

int XDrawRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned w, unsigned h) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, unsigned, unsigned)>("XDrawRectangle");
    Traced traced(display, __func__);
    const int half = halfWidth(gc);
    add(d, gc, boxOf(x - half, y - half, static_cast<long>(w) + 1 + 2 * half, static_cast<long>(h) + 1 + 2 * half));
    return next(display, d, gc, x, y, w, h);
}

int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rects, int n) {
    static auto next = real<int (*)(Display*, Drawable, GC, XRectangle*, int)>("XDrawRectangles");
    Traced traced(display, __func__);
    const int half = halfWidth(gc);
    for (int i = 0; i < n; ++i)
        add(d, gc, boxOf(rects[i].x - half, rects[i].y - half, rects[i].width + 1 + 2 * half, rects[i].height + 1 + 2 * half));
    return next(display, d, gc, rects, n);
}

int XDrawLine(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, int, int)>("XDrawLine");
    Traced traced(display, __func__);
    const int half = halfWidth(gc);
    add(d, gc, Span{std::min(x1, x2) - half, std::min(y1, y2) - half, std::max(x1, x2) + 1 + half, std::max(y1, y2) + 1 + half});
    return next(display, d, gc, x1, y1, x2, y2);
}

int XDrawLines(Display* display, Drawable d, GC gc, XPoint* points, int n, int mode) {
    static auto next = real<int (*)(Display*, Drawable, GC, XPoint*, int, int)>("XDrawLines");
    Traced traced(display, __func__);
    const int half = halfWidth(gc);
    long px = 0, py = 0;
    for (int i = 0; i < n; ++i) {
        long x = points[i].x, y = points[i].y;
        if (mode == CoordModePrevious && i > 0) {
            x += px;
            y += py;
        }
        if (i > 0)
            add(d, gc, Span{std::min(px, x) - half, std::min(py, y) - half, std::max(px, x) + 1 + half, std::max(py, y) + 1 + half});
        px = x;
        py = y;
    }
    return next(display, d, gc, points, n, mode);
}

int XDrawSegments(Display* display, Drawable d, GC gc, XSegment* segments, int n) {
    static auto next = real<int (*)(Display*, Drawable, GC, XSegment*, int)>("XDrawSegments");
    Traced traced(display, __func__);
    const int half = halfWidth(gc);
    for (int i = 0; i < n; ++i) {
        const XSegment& s = segments[i];
        add(d, gc, Span{std::min(s.x1, s.x2) - half, std::min(s.y1, s.y2) - half, std::max(s.x1, s.x2) + 1 + half,
                        std::max(s.y1, s.y2) + 1 + half});
    }
    return next(display, d, gc, segments, n);
}

int XDrawArc(Display* display, Drawable d, GC gc, int x, int y, unsigned w, unsigned h, int a1, int a2) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, unsigned, unsigned, int, int)>("XDrawArc");
    Traced traced(display, __func__);
    const int half = halfWidth(gc);
    add(d, gc, boxOf(x - half, y - half, static_cast<long>(w) + 1 + 2 * half, static_cast<long>(h) + 1 + 2 * half));
    return next(display, d, gc, x, y, w, h, a1, a2);
}

int XFillArc(Display* display, Drawable d, GC gc, int x, int y, unsigned w, unsigned h, int a1, int a2) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, unsigned, unsigned, int, int)>("XFillArc");
    Traced traced(display, __func__);
    add(d, gc, boxOf(x, y, w, h));
    return next(display, d, gc, x, y, w, h, a1, a2);
}

int XFillPolygon(Display* display, Drawable d, GC gc, XPoint* points, int n, int shape, int mode) {
    static auto next = real<int (*)(Display*, Drawable, GC, XPoint*, int, int, int)>("XFillPolygon");
    Traced traced(display, __func__);
    if (n > 0) {
        long x1 = points[0].x, y1 = points[0].y, x2 = x1, y2 = y1, px = x1, py = y1;
        for (int i = 1; i < n; ++i) {
            long x = points[i].x, y = points[i].y;
            if (mode == CoordModePrevious) {
                x += px;
                y += py;
            }
            x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
            px = x;
            py = y;
        }
        add(d, gc, Span{x1, y1, x2 + 1, y2 + 1});
    }
    return next(display, d, gc, points, n, shape, mode);
}

int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* s, int n) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, const char*, int)>("XDrawString");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        XFontStruct* f = fontOf(c, gc);
        // Without a known font: the default "fixed" cell, 6 x 13.
        const long width = f ? XTextWidth(f, s, n) : 6L * n;
        const long ascent = f ? f->ascent : 10;
        const long descent = f ? f->descent : 3;
        c.pixels += static_cast<unsigned long long>(clippedArea(c, d, gc, Span{x, y - ascent, x + width, y + descent}));
    }
    return next(display, d, gc, x, y, s, n);
}

int XDrawText(Display* display, Drawable d, GC gc, int x, int y, XTextItem* items, int n) {
    static auto next = real<int (*)(Display*, Drawable, GC, int, int, XTextItem*, int)>("XDrawText");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        XFontStruct* f = fontOf(c, gc);
        // Each item as a string of its own where the pen has got to.
        long pen = x;
        for (int i = 0; i < n; ++i) {
            if (items[i].font != None) {
                auto found = c.fonts.find(items[i].font);
                f = found != c.fonts.end() ? found->second : nullptr;
            }
            pen += items[i].delta;
            const long width = f ? XTextWidth(f, items[i].chars, items[i].nchars) : 6L * items[i].nchars;
            const long ascent = f ? f->ascent : 10;
            const long descent = f ? f->descent : 3;
            c.pixels += static_cast<unsigned long long>(clippedArea(c, d, gc, Span{pen, y - ascent, pen + width, y + descent}));
            pen += width;
        }
    }
    return next(display, d, gc, x, y, items, n);
}

int XCopyArea(Display* display, Drawable src, Drawable dst, GC gc, int sx, int sy, unsigned w, unsigned h, int dx,
              int dy) {
    static auto next =
        real<int (*)(Display*, Drawable, Drawable, GC, int, int, unsigned, unsigned, int, int)>("XCopyArea");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        Span box = boxOf(dx, dy, w, h);
        auto source = c.sizes.find(src);
        if (source != c.sizes.end()) {
            // Only what the source holds is copied.
            const Span s = meet(boxOf(sx, sy, w, h), source->second);
            box = meet(box, Span{s.x1 - sx + dx, s.y1 - sy + dy, s.x2 - sx + dx, s.y2 - sy + dy});
        }
        c.pixels += static_cast<unsigned long long>(clippedArea(c, dst, gc, box));
    }
    return next(display, src, dst, gc, sx, sy, w, h, dx, dy);
}

int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int sx, int sy, int dx, int dy, unsigned w,
              unsigned h) {
    static auto next =
        real<int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned)>("XPutImage");
    Traced traced(display, __func__);
    add(d, gc, boxOf(dx, dy, w, h));
    return next(display, d, gc, image, sx, sy, dx, dy, w, h);
}

int XClearArea(Display* display, Window w, int x, int y, unsigned width, unsigned height, Bool exposures) {
    static auto next = real<int (*)(Display*, Window, int, int, unsigned, unsigned, Bool)>("XClearArea");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        auto size = c.sizes.find(w);
        // Width or height 0 mean "to the window's edge".
        Span box = boxOf(x, y, width, height);
        if (size != c.sizes.end()) {
            if (width == 0) box.x2 = size->second.x2;
            if (height == 0) box.y2 = size->second.y2;
        }
        c.pixels += static_cast<unsigned long long>(clippedArea(c, w, nullptr, box));
    }
    return next(display, w, x, y, width, height, exposures);
}

int XClearWindow(Display* display, Window w) {
    static auto next = real<int (*)(Display*, Window)>("XClearWindow");
    Traced traced(display, __func__);
    {
        Counter& c = counter();
        std::lock_guard<std::mutex> lock(c.mutex);
        auto size = c.sizes.find(w);
        if (size != c.sizes.end()) c.pixels += static_cast<unsigned long long>(area(size->second));
    }
    return next(display, w);
}

} // extern "C"
