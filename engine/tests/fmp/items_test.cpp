#include "fmp/items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fmp_writer.hpp"
#include "reader_test_support.hpp"

namespace morvelan::fmp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using test::describe;
using test::hex;

struct ItemCase {
  const char* payload;
  std::vector<std::string> items;
};

// One row per kind of first byte, with the examples the item layouts are defined by.
TEST(DecodeItems, EveryFirstByte) {
  const ItemCase cases[] = {
      {"00 02 61 62", {"ref 0 6162"}},
      {"00 00", {"ref 0 "}},
      {"01 FF 05 01 02 03 04 05 C0", {"pop"}},  // a one-byte key 0xFF with five bytes: passed over
      {"01 FF 04 01 02 03 04", {"ref 255 01020304"}},
      {"01 07 01 63", {"ref 7 63"}},
      {"02 41 42 01 63", {"kv 4142=63"}},
      {"41 03 41 42 43", {"ref 1 414243"}},
      {"7F 00", {"ref 63 "}},
      {"83 01 02 03 C0", {"pop"}},
      {"80 C0", {"pop"}},
      {"C0", {"pop"}},
      {"C1 85", {"push 133"}},
      {"C2 00 05", {"push 133"}},
      {"C2 80 05", {"push 133"}},
      {"C2 FF FF", {"push 32895"}},
      {"C3 00 00 00", {"push 49152"}},
      {"C3 FF FF FF", {"push 4243455"}},
      {"C4 41 42 43 44", {"bytes 41424344"}},
      {"FF 40 00 02 61 62", {"ref 0 6162"}},
      {"FF 80 00 01 63", {"ref 64 63"}},
      {"FF 01 07 00 01 63", {"ref 7 63"}},
      {"FF 02 41 42 00 01 63", {"kv 4142=63"}},
      {"FF 04 41 42 43 44 00 00", {"kv 41424344="}},
      {"C1 03 C1 05 C1 07 41 04 4E 61 6D 65 42 02 00 01",
       {"push 3", "push 5", "push 7", "ref 1 4E616D65", "ref 2 0001"}},
  };
  for (const auto& c : cases) EXPECT_THAT(describe(decode_items(hex(c.payload))), ElementsAreArray(c.items)) << c.payload;
}

TEST(DecodeItems, SixtyTwoBytePathComponent) {
  const fixtures::Bytes component(62, 0x5A);
  EXPECT_THAT(describe(decode_items(fixtures::push_bytes(component))),
              ElementsAre("bytes " + test::hex_of(component)));
}

// After 0xFF only the key sizes 1 to 4 and the numbers 0x40 to 0x80 are items;
// every other second byte ends the payload, and so does a lone 0xFF.
TEST(DecodeItems, UnknownSecondByteAfterFFEndsThePayload) {
  for (const char* payload : {"C0 FF 00 C0", "C0 FF 05 00 01 63", "C0 FF 3F C0", "C0 FF 81 00 00", "C0 FF FF", "C0 FF"}) {
    EXPECT_THAT(describe(decode_items(hex(payload))), ElementsAre("pop")) << payload;
  }
}

// Every item form cut short at any point does not fit: decoding ends there and
// the items before it stay.
TEST(DecodeItems, AnItemCutShortEndsThePayload) {
  using namespace fixtures;
  const Bytes value = ascii("abc");
  struct Form {
    Bytes item;
    std::size_t decoded;  // items it gives when whole
  };
  const Form forms[] = {
      {ref(7, value), 1},                                  // 47 len data
      {Bytes{0x00, 0x03, 0x61, 0x62, 0x63}, 1},            // 00 len data
      {ref(64, value), 1},                                 // FF 80 u16 data
      {ref(200, value), 1},                                // 01 C8 len data
      {Bytes{0x01, 0xFF, 0x05, 1, 2, 3, 4, 5}, 0},         // passed over
      {key_value(ascii("AB"), value), 1},                  // 02 key len value
      {key_value(ascii("AB"), Bytes(300, 0x61)), 1},       // FF 02 key u16 value
      {skip(ascii("xyz")), 0},                             // 83 filler
      {push_form(133, 0xC2), 1},
      {push_form(49152, 0xC3), 1},
      {push(7), 1},
      {push_bytes(ascii("ABCD")), 1},
  };
  const Bytes lead = push(9);
  for (const auto& form : forms) {
    const Bytes& item = form.item;
    for (std::size_t cut = 1; cut < item.size(); ++cut) {
      const Bytes payload = concat({lead, Bytes(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(cut))});
      EXPECT_THAT(describe(decode_items(payload)), ElementsAre("push 9")) << test::hex_of(payload);
    }
    EXPECT_EQ(decode_items(concat({lead, item})).size(), 1 + form.decoded) << test::hex_of(item);
  }
}

TEST(DecodeItems, EmptyPayloadHasNoItems) { EXPECT_THAT(decode_items({}), IsEmpty()); }

TEST(PushKv, OneByteKeysBecomeNumberedItems) {
  std::vector<Chunk> items;
  const Bytes value = hex("63"), key7 = hex("07"), keyFF = hex("FF"), keyAB = hex("41 42");
  push_kv(items, key7, value);
  push_kv(items, keyFF, value);
  push_kv(items, keyAB, value);
  EXPECT_THAT(describe(items), ElementsAre("ref 7 63", "ref 255 63", "kv 4142=63"));
}

}  // namespace
}  // namespace morvelan::fmp
