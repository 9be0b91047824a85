// Paint keys: a byte string of everything a widget's paint function reads.
// The frame painter keeps each widget's key from the frame before; a widget
// whose key is unchanged would paint the very same requests again, so a
// frame composed in the back buffer can leave its pixels as they are. Each
// widget unit builds its own kind's key from these helpers (a field left out
// there is a field whose change would not be shown). Pure; never touches X.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/widget.h"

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

template <typename T>
inline void keyAdd(std::string& key, const std::vector<T>& values) {
    keyAdd(key, values.size());
    if constexpr (std::is_arithmetic_v<T>) {
        key.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    } else {
        for (const T& v : values) keyAdd(key, v);
    }
}

// The common fields every paint reads: geometry, texts, style and state.
// The drawable, display and GC are where the paint goes, not what it shows.
inline void keyAdd(std::string& key, const Widget& w) {
    keyAdd(key, w.left);
    keyAdd(key, w.top);
    keyAdd(key, w.right);
    keyAdd(key, w.bottom);
    keyAdd(key, w.className);
    keyAdd(key, w.caption);
    keyAdd(key, w.styleName);
    keyAdd(key, w.visible);
    keyAdd(key, w.enabled);
    keyAdd(key, w.focused);
    keyAdd(key, w.pressed);
}
