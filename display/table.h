// Tables indexed from 1, as every table of the program is: of a size fixed when the program
// is built, or of one set once at start-up from the model.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <vector>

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

// A table whose number of rows is set once, at start-up, before any stage runs (Resize); from
// then on it is used as a fixed table is, and nothing reallocates it.
template <typename T>
struct SizedTable {
  std::vector<T> items;

  // Rows 1..n, every one a value-initialised T (zero for the program's types).
  void Resize(int n) { items.assign(static_cast<std::size_t>(n), T{}); }
  int size() const { return static_cast<int>(items.size()); }

  T& operator[](int i) {
    assert(i >= 1 && i <= size());
    return items[static_cast<std::size_t>(i - 1)];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= size());
    return items[static_cast<std::size_t>(i - 1)];
  }
  // Rows 1 .. count, for the algorithms that take a range.
  std::span<T> First(int count) {
    assert(count >= 0 && count <= size());
    return std::span<T>(items.data(), static_cast<std::size_t>(count));
  }
  friend bool operator==(const SizedTable&, const SizedTable&) = default;
};

}  // namespace display
