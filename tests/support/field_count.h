// The number of fields of a plain record (an aggregate without bases),
// found at compile time as the most initializers a brace initialization of
// it takes. For the tests that hold a record's field list to its fields.
#pragma once

#include <cstddef>
#include <utility>

namespace testsupport {

// Converts to any field type.
struct AnyField {
    template <typename T>
    operator T() const;
};

template <typename T, typename Indices, typename = void>
struct InitializableWith : std::false_type {};

// Fewer initializers than fields leave the rest to their defaults: the
// warning about that is beside the point in an unevaluated test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
template <typename T, std::size_t... I>
struct InitializableWith<T, std::index_sequence<I...>, std::void_t<decltype(T{(void(I), AnyField{})...})>>
    : std::true_type {};
#pragma GCC diagnostic pop

template <typename T, std::size_t N = 0>
constexpr std::size_t fieldCount() {
    if constexpr (N > 128) {
        return N;
    } else if constexpr (InitializableWith<T, std::make_index_sequence<N + 1>>::value) {
        return fieldCount<T, N + 1>();
    } else {
        return N;
    }
}

} // namespace testsupport
