// Small steps shared by the settings operations: flipping a flag, clamping, stepping through a
// fixed list of values, and picking an entry of a product list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace launcher_settings {

// The rewind choices offered by every product that offers rewind.
inline constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
inline constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};

inline void flip(int32_t& flag) { flag = flag ? 0 : 1; }

// Clamps without overflow for any int argument sum.
inline int32_t clamp_wide(int64_t value, int32_t lo, int32_t hi) { return int32_t(std::clamp<int64_t>(value, lo, hi)); }

// The value after `value` in `cycle` (wrapping), or `fallback` when `value` is not in it.
template <size_t N>
int32_t next_in_cycle(const int32_t (&cycle)[N], int32_t value, int32_t fallback) {
    for (size_t i = 0; i < N; ++i) {
        if (cycle[i] == value) return cycle[(i + 1) % N];
    }
    return fallback;
}

template <size_t N>
bool in_list(const int32_t (&list)[N], int32_t value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// The index after `index` in a list of `count` entries: an index past the end counts as the last
// entry and a negative one as the first, so a press always moves to a visible neighbour.
inline int32_t next_index(int32_t index, int32_t count) { return (std::clamp(index, 0, count - 1) + 1) % count; }

// Entry `index` (held to the list) of a product list of texts; "" for a null entry.
inline const char* list_entry(const char* const* list, int32_t count, int32_t index) {
    const char* text = list[std::clamp(index, 0, count - 1)];
    return text ? text : "";
}

}  // namespace launcher_settings
