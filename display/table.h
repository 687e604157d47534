// Fixed-size tables indexed from 1, as every table of the program is.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>

template <typename T, int N>
struct Table {
  static_assert(N > 0);
  std::array<T, N> items{};

  constexpr T& operator[](int i) {
    assert(i >= 1 && i <= N);
    return items[static_cast<std::size_t>(i - 1)];
  }
  constexpr const T& operator[](int i) const {
    assert(i >= 1 && i <= N);
    return items[static_cast<std::size_t>(i - 1)];
  }
  friend constexpr bool operator==(const Table&, const Table&) = default;
};
