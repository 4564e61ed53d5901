// Reordering a sequence of large elements in place.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace brevix::core {

// Puts items[order[k]] at position k for every k, following the
// permutation's cycles: one element held aside per cycle, never a second
// copy of them all. `items` is a vector or anything indexed like one;
// `order` must be a permutation of 0..items.size()-1, and is left as the
// identity.
template <typename Items>
void permute(Items& items, std::vector<std::size_t>& order) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    auto held = std::move(items[i]);
    std::size_t at = i;
    while (order[at] != i) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace brevix::core
