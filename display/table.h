// Fixed-size tables indexed from 1, as every table of the program is.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <span>

namespace display {

template <typename T, int N>
struct Table {
  static_assert(N > 0);
  std::array<T, N> items{};  // public only so that a table is an aggregate; index with []

  constexpr T& operator[](int i) {
    assert(i >= 1 && i <= N);
    return items[static_cast<std::size_t>(i - 1)];
  }
  constexpr const T& operator[](int i) const {
    assert(i >= 1 && i <= N);
    return items[static_cast<std::size_t>(i - 1)];
  }
  // Rows 1 .. count, for the algorithms that take a range.
  constexpr std::span<T> First(int count) {
    assert(count >= 0 && count <= N);
    return std::span<T>(items.data(), static_cast<std::size_t>(count));
  }
  friend constexpr bool operator==(const Table&, const Table&) = default;
};

}  // namespace display
