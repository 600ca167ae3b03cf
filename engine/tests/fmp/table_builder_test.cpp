/*
 * Checks build_table against the filing rules. Ref items under path 3,5,n name column n (item 1)
 * and give its type (item 2). Items under 5,id give record values, with the item number as the
 * field. Items under 5,id,field are joined in item-number order. Table-driven cases pin single
 * rules. reference_table re-derives a table the long way from a path-ordered map, and the random
 * and long-record tests compare build_table's output with it through describe strings.
 * collect_records and find_value are also checked directly.
 */
#include "fmp/table_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "fmp/mac_roman.hpp"
#include "fmp_writer.hpp"
#include "reader_test_support.hpp"

namespace morvelan::fmp {
namespace {

using test::build;
using test::describe;
using test::hex;

// Field 7 named Name, of type text.
const Bytes kField7 = hex("C1 03 C1 05 C1 07 41 04 4E 61 6D 65 42 02 00 01");

// what labels a failing case; table is the expected describe() rendering of building payloads.
struct TableCase {
  const char* what;
  std::vector<Bytes> payloads;
  std::string table;
};

// EXPECT rather than ASSERT, so one failing case reports its label and the remaining cases still
// run.
void expect_tables(const std::vector<TableCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(describe(build(c.payloads)), c.table) << c.what;
}

// The type code follows reference_table's rule: the second type byte when there are two or more,
// the only byte when there is one, else 0. So type 0001 gives code 1, 02 gives 2 and 000105 gives
// 1.
TEST(FieldPass, Definitions) {
  expect_tables({
      {"data under the empty path", {hex("41 03 41 42 43")}, "Table"},
      {"name and text type", {kField7}, "Table | 7:Name:0001:1"},
      {"number type", {hex("C1 03 C1 05 C1 07 41 04 4E 61 6D 65 42 01 02")}, "Table | 7:Name:02:2"},
      {"long type record", {hex("C1 03 C1 05 C1 07 41 04 4E 61 6D 65 42 03 00 01 05")}, "Table | 7:Name:000105:1"},
      {"empty type record", {hex("C1 03 C1 05 C1 07 41 04 4E 61 6D 65 42 00")}, "Table | 7:Name::0"},
      {"no type item", {hex("C1 03 C1 05 C1 07 41 04 4E 61 6D 65")}, "Table | 7:Name::0"},
      {"no name item", {hex("C1 03 C1 05 C1 07 42 02 00 01")}, "Table"},
      {"empty name", {hex("C1 03 C1 05 C1 07 41 00")}, "Table | 7:::0"},
      {"other numbers passed over", {hex("C1 03 C1 05 C1 07 43 01 78 41 01 41 40 01 79")}, "Table | 7:A::0"},
      {"later name and type win, across payloads",
       {kField7, hex("C1 03 C1 05 C1 07 41 01 42 C0 C1 07 42 01 02")},
       "Table | 7:B:02:2"},
      {"indexes ascend whatever the payload order",
       {hex("C1 03 C1 05 C1 09 41 01 4A"), hex("C1 03 C1 05 C1 02 41 01 4B")},
       "Table | 2:K::0 | 9:J::0"},
      {"index 0", {hex("C1 03 C1 05 C1 00 41 01 5A")}, "Table | 0:Z::0"},
      {"deeper and shallower paths take no part",
       {hex("C1 03 C1 05 41 01 41 C1 07 C1 01 41 01 41 C0 C0 C0 C0 41 01 41")},
       "Table"},
      {"keyed items take no part", {hex("C1 03 C1 05 C1 07 FF 02 41 42 00 01 63")}, "Table"},
      {"name decoded from Mac OS Roman without NUL", {hex("C1 03 C1 05 C1 07 41 04 43 61 00 8E")},
       "Table | 7:Ca\u00E9::0"},
  });
}

// Record values, with field 7 defined first, so the largest field number is 7.
TEST(RecordPass, ValuesAndTheirReplacement) {
  // Takes payloads by value and prepends the definition, so each case lists only its own payloads.
  const auto with_field7 = [](std::vector<Bytes> payloads) {
    payloads.insert(payloads.begin(), kField7);
    return payloads;
  };
  const std::string table = "Table | 7:Name:0001:1";
  // In the five-segment case, number 1 gives a then b (list order across payloads), number 2 gives
  // c then d, and number 3 gives e, which joins to abcde.
  expect_tables({
      {"record item", with_field7({hex("C1 05 C1 2A 47 03 61 62 63")}), table + " | 42{7=abc}"},
      {"field above the largest", with_field7({hex("C1 05 C1 2A 48 03 61 62 63")}), table},
      {"joined field items, number 0 left out", with_field7({hex("C1 05 C1 2A C1 07 41 02 61 62 42 01 63 40 01 78")}),
       table + " | 42{7=abc}"},
      {"field path wins over record path",
       with_field7({hex("C1 05 C1 2A 47 01 61 C1 07 41 01 62")}), table + " | 42{7=b}"},
      {"field path wins even when filed first",
       with_field7({hex("C1 05 C1 2A C1 07 41 01 62"), hex("C1 05 C1 2A 47 01 61")}), table + " | 42{7=b}"},
      {"empty joined bytes leave the record path value",
       with_field7({hex("C1 05 C1 2A 47 01 61 C1 07 41 00 42 00")}), table + " | 42{7=a}"},
      {"later record item wins", with_field7({hex("C1 05 C1 2A 47 01 61"), hex("C1 05 C1 2A 47 01 62")}),
       table + " | 42{7=b}"},
      {"joined across payloads in number order",
       with_field7({hex("C1 05 C1 2A C1 07 42 01 62"), hex("C1 05 C1 2A C1 07 41 01 61")}), table + " | 42{7=ab}"},
      {"joined in number order, list order within a number",
       with_field7({hex("C1 05 C1 2A C1 07 43 01 65 42 01 63 41 01 61"), hex("C1 05 C1 2A C1 07 42 01 64 41 01 62")}),
       table + " | 42{7=abcde}"},
      {"segments of one number keep list order",
       with_field7({hex("C1 05 C1 2A C1 07 41 01 63 41 01 61"), hex("C1 05 C1 2A C1 07 41 01 62")}),
       table + " | 42{7=cab}"},
      {"segments out of order after records that went back",
       with_field7({hex("C1 05 C1 09 C1 07 42 01 64"), hex("C1 05 C1 03 47 01 78"), hex("C1 05 C1 09 C1 07 41 01 63")}),
       table + " | 3{7=x} | 9{7=cd}"},
      {"only NUL bytes: empty value, both forms",
       with_field7({hex("C1 05 C1 01 47 01 00"), hex("C1 05 C1 02 C1 07 41 02 00 00")}), table + " | 1{7=} | 2{7=}"},
      {"empty record item data: empty value", with_field7({hex("C1 05 C1 2A 47 00")}), table + " | 42{7=}"},
      {"empty field item data: no value", with_field7({hex("C1 05 C1 2A C1 07 41 00 42 00")}), table},
      {"item 0 under a record path", with_field7({hex("C1 05 C1 2A 40 01 61")}), table},
      {"field path 0", with_field7({hex("C1 05 C1 2A C1 00 41 01 61")}), table},
      {"field path above the largest", with_field7({hex("C1 05 C1 2A C1 08 41 01 61")}), table},
      {"values for fields without a column", with_field7({hex("C1 05 C1 2A 43 01 61 C1 05 41 01 62")}),
       table + " | 42{3=a,5=b}"},
      {"records ascend and come back", with_field7({hex("C1 05 C1 09 47 01 61 C0 C1 03 47 01 62"),
                                                    hex("C1 05 C1 09 47 01 63 C0 C1 04 C1 07 41 01 64")}),
       table + " | 3{7=b} | 4{7=d} | 9{7=c}"},
      {"records before the field definitions",
       {hex("C1 05 C1 02 47 01 61 48 01 62"), kField7}, table + " | 2{7=a}"},
      {"no fields: no record values", {hex("C1 05 C1 02 41 01 61 C1 01 41 01 62")}, "Table"},
  });
}

// Item number 252 is dropped from record-path items even when column 252 exists. It is taken from
// a field path only while 252 does not exceed the largest column index.
TEST(RecordPass, Field252IsOnlyTakenFromFieldPaths) {
  const Bytes field252 = hex("C1 03 C1 05 C1 FC 41 01 46");
  const Bytes field251 = hex("C1 03 C1 05 C1 FB 41 01 46");
  const Bytes record_item = fixtures::concat({fixtures::push_path({5, 1}), fixtures::ref(252, fixtures::ascii("a"))});
  const Bytes field_path = hex("C1 05 C1 01 C1 FC 41 01 62");
  expect_tables({
      {"record item 252", {field252, record_item}, "Table | 252:F::0"},
      {"field path 252", {field252, field_path}, "Table | 252:F::0 | 1{252=b}"},
      {"field path 252 above the largest", {field251, field_path}, "Table | 251:F::0"},
  });
}

TEST(RecordPass, BytesComponentIndexAcceptsEveryField) {
  using namespace fixtures;
  const Bytes definition = concat({push_path({3, 5}), push_bytes(ascii("ABCD")), ref(1, ascii("X"))});
  const Bytes record = concat({push_path({5, 1}), ref(200, ascii("v")), push(50000), ref(1, ascii("w"))});
  // The expected column index 4294967295 is the largest uint32, so the largest-field bound admits
  // both field 200 from the record path and field 50000 from the field path 5,1,50000.
  EXPECT_EQ(describe(build({definition, record})), "Table | 4294967295:X::0 | 1{200=v,50000=w}");
}

// Each payload starts from an empty path. Extra pops are ignored, a path left open does not carry
// into the next payload, and a malformed item stops reading only its own payload.
TEST(Filing, PathsStartEmptyInEveryPayload) {
  expect_tables({
      {"pop on an empty path", {hex("C0 C0 C1 03 C1 05 C1 07 41 01 41")}, "Table | 7:A::0"},
      {"a path does not run on", {hex("C1 03 C1 05"), hex("C1 07 41 01 41")}, "Table"},
      {"pops do not carry over", {hex("C1 03 C1 05 C1 07 C0 C0 C0 C0"), hex("C1 03 C1 05 C1 07 41 01 41")},
       "Table | 7:A::0"},
      {"a damaged item ends only its payload", {hex("C1 03 C1 05 C1 07 41 01 41 41 05 61 62"), hex("C1 05 C1 01 47 01 78")},
       "Table | 7:A::0 | 1{7=x}"},
  });
}

TEST(BuildTable, NameCarriesTheCreator) {
  // A given creator is appended to the name in parentheses.
  EXPECT_EQ(build({}, "ABC").name, "Table (ABC)");
  EXPECT_EQ(build({}).name, "Table");
}

TEST(CollectRecords, SortsStablyAndPassesOverRecordsWithoutValues) {
  using Form = RecordItem::Form;
  const Bytes a = hex("61"), b = hex("62"), c = hex("63"), empty;
  std::vector<RecordItem> items = {
      {9, 2, Form::FieldPath, 2, c}, {9, 2, Form::FieldPath, 1, b}, {3, 1, Form::RecordPath, 1, a},
      {9, 2, Form::RecordPath, 2, a}, {9, 2, Form::FieldPath, 1, a}, {5, 1, Form::FieldPath, 1, empty},
      {3, 1, Form::RecordPath, 1, b},
  };
  // collect_records writes the value bytes into this store, and the Table built below gets the
  // same store, so its records can read them back.
  auto store = std::make_shared<ValueStore>();
  RecordList records;
  collect_records(items, *store, records);
  // The expected string shows the stable sort by number: the number-1 field-path segments b and a
  // keep their list order ahead of c, giving bac. For record 3 the later record-path b replaces a,
  // and the item with empty data yields no record 5.
  EXPECT_EQ(describe(Table("", {}, std::move(records), store)), " | 3{1=b} | 9{2=bac}");
}

// The table as the filing rules describe it, computed the long way: every data
// item filed in a map ordered by path, then the field and record passes over it.
Table reference_table(const std::vector<Bytes>& payloads) {
  // Files each Ref item under its full path in payload and list order. std::map orders the paths
  // lexicographically, so column definitions come in ascending index order and 5,id sorts before
  // every 5,id,field.
  std::map<std::vector<std::uint32_t>, std::vector<std::pair<std::uint32_t, Bytes>>> path_map;
  for (const auto& payload : payloads) {
    // The path restarts empty for each payload, as the Filing tests require.
    std::vector<std::uint32_t> path;
    for (const auto& item : decode_items(payload)) {
      if (item.kind == Chunk::Kind::Push || item.kind == Chunk::Kind::PushBytes) path.push_back(item.number);
      // A pop on an empty path is ignored.
      if (item.kind == Chunk::Kind::Pop && !path.empty()) path.pop_back();
      if (item.kind == Chunk::Kind::Ref) path_map[path].emplace_back(item.number, Bytes(item.bytes.begin(), item.bytes.end()));
    }
  }
  Table table{"Table", {}, {}};
  for (const auto& [path, items] : path_map) {
    // Only three-component paths beginning 3,5 define columns, and their third component is the
    // index.
    if (path.size() != 3 || path[0] != 3 || path[1] != 5) continue;
    std::optional<std::string> name;
    Bytes type;
    for (const auto& [number, data] : items) {
      // Later items of the same number overwrite earlier ones, so the last name and type win.
      if (number == 1) name = decode_mac_roman_text(data);
      if (number == 2) type = data;
    }
    // A path that has a type item but no name item gives no column.
    if (!name) continue;
    const auto code = static_cast<std::uint8_t>(type.size() >= 2 ? type[1] : type.empty() ? 0 : type[0]);
    table.columns.push_back({*name, type, path[2], code});
  }
  // Columns were added in ascending index order, so the last one holds the largest index. With no
  // columns the bound is 0, which rejects every value.
  const std::uint32_t largest = table.columns.empty() ? 0 : table.columns.back().index;
  std::map<std::uint32_t, std::map<std::uint32_t, std::string>> records;
  for (const auto& [path, items] : path_map) {
    if (path.size() == 2 && path[0] == 5) {
      for (const auto& [number, data] : items) {
        // Record-path items: later items overwrite earlier ones for the same field, and numbers 0
        // and 252 are dropped.
        if (number != 0 && number != 252 && number <= largest) records[path[1]][number] = decode_mac_roman_text(data);
      }
    } else if (path.size() == 3 && path[0] == 5 && path[2] >= 1 && path[2] <= largest) {
      auto segments = items;
      // stable_sort keeps list order within one number, so repeated number-1 segments join in the
      // order they were filed.
      std::stable_sort(segments.begin(), segments.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      Bytes joined;
      for (const auto& [number, data] : segments) {
        if (number != 0) joined.insert(joined.end(), data.begin(), data.end());
      }
      // An empty join leaves any record-path value in place. A non-empty join replaces it, because
      // map order visits 5,id before 5,id,field.
      if (!joined.empty()) records[path[1]][path[2]] = decode_mac_roman_text(joined);
    }
  }
  // Map iteration yields records in ascending id order and values in ascending field order.
  for (const auto& [id, values] : records) {
    RecordSpec record{id, {}};
    for (const auto& [field, text] : values) record.values.push_back({field, text});
    table.add_record(record);
  }
  return table;
}

// Random payloads over a small alphabet of paths and numbers, so that records,
// fields and both value forms collide often, in and out of order.
TEST(BuildTable, MatchesTheLongWayOnRandomPayloads) {
  using namespace fixtures;
  // The fixed seed makes a failing round reproducible, and the failure message carries the round
  // number.
  std::mt19937 random(20240611);
  const auto pick = [&](std::uint32_t bound) { return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random); };
  // Includes 0 and 252, which the rules drop in some forms, alongside ordinary numbers.
  const std::uint32_t numbers[] = {0, 1, 2, 3, 7, 252, 253};
  for (int round = 0; round < 400; ++round) {
    std::vector<Bytes> payloads(1 + pick(6));
    for (auto& payload : payloads) {
      const int items = static_cast<int>(pick(30));
      for (int i = 0; i < items; ++i) {
        Bytes item;
        switch (pick(6)) {
          case 0: item = pick(3) == 0 ? push(3) : push(5); break;
          case 1: item = push(numbers[pick(7)]); break;
          case 2: item = pop(); break;
          default: {
            Bytes data(pick(3), 0);
            // Data is 0 to 2 bytes, each NUL about a quarter of the time and otherwise a, b or c,
            // so empty values and NUL-only values both arise.
            for (auto& byte : data) byte = static_cast<std::uint8_t>(pick(4) == 0 ? 0 : 0x61 + pick(3));
            item = ref(static_cast<std::uint8_t>(numbers[pick(7)]), data);
          }
        }
        // Items that would take the payload past kMaxPayload are skipped, so no payload exceeds
        // it.
        if (payload.size() + item.size() <= kMaxPayload) payload.insert(payload.end(), item.begin(), item.end());
      }
    }
    ASSERT_EQ(describe(build(payloads)), describe(reference_table(payloads))) << "round " << round;
  }
}

// Records of many values, whose lookups go through an index, read back alike
// whether their items come in field order, in reverse, or break the order part
// way through with a repeated field or a field path item.
TEST(BuildTable, LongRecordsInAnyItemOrder) {
  using namespace fixtures;
  // A single column at index 250 makes 250 the largest field, so every field 1, 4, …, 250 used
  // below is kept.
  std::vector<Bytes> payloads = {concat({push_path({3, 5, 250}), ref(1, ascii("F"))})};
  const auto add_record = [&](std::uint32_t id, const std::vector<Bytes>& items) {
    Bytes payload = push_path({5, id});
    for (const Bytes& item : items) {
      // Once the next item would overflow, the payload so far is filed and a new one reopens the
      // same record path, so a long record spans several payloads.
      if (payload.size() + item.size() > kMaxPayload) {
        payloads.push_back(payload);
        payload = push_path({5, id});
      }
      payload.insert(payload.end(), item.begin(), item.end());
    }
    payloads.push_back(payload);
  };
  std::vector<Bytes> ascending;
  for (std::uint32_t field = 1; field <= 250; field += 3) {
    // 0 to 20 bytes, some outside ASCII, so that the value sizes vary
    Bytes text(field % 21, static_cast<std::uint8_t>('a' + field % 26));
    // Field 10, for example, gets ten 'k' bytes plus 0x8E, and field 21 gets zero bytes, which
    // gives an empty value.
    if (field % 5 == 0) text.push_back(0x8E);
    ascending.push_back(ref(static_cast<std::uint8_t>(field), text));
  }
  add_record(1, ascending);
  add_record(2, std::vector<Bytes>(ascending.rbegin(), ascending.rend()));
  std::vector<Bytes> repeated = ascending;
  // Record 3 ends with a repeat of field 7, which replaces its earlier value and breaks the field
  // order.
  repeated.push_back(ref(7, ascii("later")));
  add_record(3, repeated);
  add_record(4, ascending);
  // A field-path item for record 4, field 4, which replaces that field's record-path value with
  // "joined".
  payloads.push_back(concat({push_path({5, 4, 4}), ref(1, ascii("joined"))}));

  const Table table = build(payloads);
  ASSERT_EQ(describe(table), describe(reference_table(payloads)));
  ASSERT_EQ(table.records.size(), 4u);
  for (const Record& record : table.records) {
    std::map<std::uint32_t, std::string_view> values;
    for (const auto& [field, text] : record.values) values[field] = text;
    // Probes 0 to 251 to cover every stored field, the gaps between them, and both ends just
    // outside the stored range.
    for (std::uint32_t field = 0; field <= 251; ++field) {
      const auto it = values.find(field);
      const auto expected = it == values.end() ? std::nullopt : std::optional(it->second);
      ASSERT_EQ(find_value(record, field), expected) << "record " << record.id << ", field " << field;
    }
  }
}

}  // namespace
}  // namespace morvelan::fmp
