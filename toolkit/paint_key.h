// Paint keys: a byte string of everything a widget's paint function reads.
// The frame painter keeps each widget's key from the frame before; a widget
// whose key is unchanged would paint the very same requests again, so a
// frame composed in the back buffer can leave its pixels as they are.
//
// A key is never written field by field. Every widget record lists each of
// its fields once, beside the record, in
//     template <typename Visit> void paintFields(const Record& r, Visit& visit)
// saying for each what the paint does with it:
//     visit(f)         the paint reads it;
//     visit.layer(f)   only the layer painted over a kept body reads it (the
//                      graph's crosshair): it is in the layer key, not the body's;
//     visit.moving(f)  the paint reads it, and a partial repaint compares it
//                      itself (the graph's line values, the list's cells): the
//                      rest key leaves it out;
//     visit.unread(f)  the paint does not read it (input state, callbacks,
//                      what the paint itself writes; the list says why).
// The keys are built from these lists (keyOf), nested records through their
// own lists, and a test holds each list to every field of its record, so a
// field added to a record and not to its list fails there rather than
// being a change that is never shown. Pure; never touches X.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/rgb.h"

template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
inline void keyAdd(std::string& key, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

inline void keyAdd(std::string& key, const std::string& text) {
    keyAdd(key, text.size());
    key.append(text);
}

inline void keyAdd(std::string& key, Rgb colour) {
    keyAdd(key, colour.r);
    keyAdd(key, colour.g);
    keyAdd(key, colour.b);
}

// A function pointer by its address (a graph scale's value writer).
template <typename R, typename... A>
inline void keyAdd(std::string& key, R (*function)(A...)) {
    keyAdd(key, reinterpret_cast<std::uintptr_t>(function));
}

// Which of a record's fields a key holds.
struct KeyParts {
    bool read = true;   // visit(f)
    bool layer = true;  // visit.layer(f)
    bool moving = true; // visit.moving(f)
};
constexpr KeyParts kWholeKey{true, true, true};
constexpr KeyParts kBodyKey{true, false, true};
constexpr KeyParts kLayerKey{false, true, false};
constexpr KeyParts kRestKey{true, false, false};

struct KeyVisit;

template <typename T, typename = void>
struct HasPaintFields : std::false_type {};
template <typename T>
struct HasPaintFields<T, std::void_t<decltype(paintFields(std::declval<const T&>(), std::declval<KeyVisit&>()))>>
    : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Adds the fields a record's list names for the chosen parts. A field that
// is itself a record (or a vector of records) is added through its own list,
// with the same parts. Numbers are gathered in a few bytes of its own and
// added to the key a batch at a time (a widget's key is hundreds of small
// fields): whoever reads the key calls flush first.
struct KeyVisit {
    std::string& key;
    KeyParts parts;
    char staged[128] = {};
    std::size_t stagedBytes = 0;

    void flush() {
        if (stagedBytes == 0) return;
        key.append(staged, stagedBytes);
        stagedBytes = 0;
    }

    template <typename T>
    void operator()(const T& field) {
        if (parts.read) add(field);
    }
    template <typename T>
    void layer(const T& field) {
        if (parts.layer) add(field);
    }
    template <typename T>
    void moving(const T& field) {
        if (parts.moving) add(field);
    }
    template <typename T>
    void unread(const T&) {}

    // The bytes keyAdd would add for a number, gathered.
    template <typename T>
    void stage(T value) {
        if (stagedBytes + sizeof value > sizeof staged) flush();
        std::memcpy(staged + stagedBytes, &value, sizeof value);
        stagedBytes += sizeof value;
    }

    template <typename T>
    void add(const T& field) {
        if constexpr (HasPaintFields<T>::value) {
            paintFields(field, *this);
        } else if constexpr (IsVector<T>::value) {
            stage(field.size());
            using Element = typename T::value_type;
            if constexpr (std::is_arithmetic_v<Element>) {
                flush();
                key.append(reinterpret_cast<const char*>(field.data()), field.size() * sizeof(Element));
            } else if constexpr (std::is_same_v<Element, std::string>) {
                // Each text as keyAdd adds it (its size, then its bytes),
                // all written into room made at once: a graph's time labels
                // are a hundred and more, and the paint builds such keys
                // several times a frame: appending them one by one costs
                // more instructions.
                flush();
                std::size_t total = 0;
                for (const std::string& e : field) total += sizeof(std::size_t) + e.size();
                const std::size_t at = key.size();
                key.resize(at + total);
                char* out = &key[at];
                for (const std::string& e : field) {
                    const std::size_t n = e.size();
                    std::memcpy(out, &n, sizeof n);
                    out += sizeof n;
                    if (n > 0) std::memcpy(out, e.data(), n);
                    out += n;
                }
            } else {
                for (const Element& e : field) add(e);
            }
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            stage(field);
        } else if constexpr (std::is_same_v<T, Rgb>) {
            stage(field.r);
            stage(field.g);
            stage(field.b);
        } else {
            flush();
            keyAdd(key, field);
        }
    }
};

// The key of a record (or of any field type) for the chosen parts.
// Room a key starts with: most widgets' keys fit, so building one grows the
// string once, not at every doubling.
constexpr std::size_t kKeyRoom = 512;

template <typename T>
std::string keyOf(const T& value, KeyParts parts = kWholeKey) {
    std::string key;
    key.reserve(kKeyRoom);
    KeyVisit visit{key, parts};
    visit.add(value);
    visit.flush();
    return key;
}

// Appends a value's whole key.
template <typename T>
void keyAppend(std::string& key, const T& value) {
    KeyVisit visit{key, kWholeKey};
    visit.add(value);
    visit.flush();
}
