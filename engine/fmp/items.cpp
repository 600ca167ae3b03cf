/*
 * Turns a payload into a vector of items by appending each one for_each_item yields, and appends
 * keyed items built by key_value_chunk.
 */
#include "fmp/items.hpp"

#include "fmp/item_decoder.hpp"

namespace morvelan::fmp {

std::vector<Chunk> decode_items(ByteView payload) {
  std::vector<Chunk> items;
  detail::for_each_item(payload, [&](const Chunk& item) { items.push_back(item); });
  return items;
}

void push_kv(std::vector<Chunk>& items, ByteView key, ByteView value) {
  items.push_back(detail::key_value_chunk(key, value));
}

}  // namespace morvelan::fmp
