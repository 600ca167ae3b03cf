#pragma once
// The one table a FileMaker Pro 3-6 file yields: field definitions and records.
//
// A table keeps the values of all its records packed in one store that its
// copies share; a Record refers into that store, so a record's values can be
// read for as long as its table (or a copy of it) lives.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fmp/pages.hpp"

namespace morvelan::fmp {

using Bytes = std::vector<std::uint8_t>;

struct Column {
  std::string name;          // UTF-8, possibly empty
  Bytes type_record;         // the definition's stored type record, unchanged
  std::uint32_t index = 0;   // field number from the path, not a position
  std::uint8_t type_code = 0;
};

struct Record;
class FieldValues;
class RecordList;

// The value a record holds for a field, or none.
std::optional<std::string_view> find_value(const Record& record, std::uint32_t field);

// One value of a record: its field number and its UTF-8 text.
struct FieldValue {
  std::uint32_t field = 0;
  std::string_view text;

  bool operator==(const FieldValue&) const = default;
};

// A record's values in ascending field order, each field at most once: a
// forward range of FieldValue over the record's packed bytes.
class FieldValues {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FieldValue;
    using difference_type = std::ptrdiff_t;
    using pointer = const FieldValue*;
    using reference = const FieldValue&;

    iterator() = default;
    const FieldValue& operator*() const { return current_; }
    const FieldValue* operator->() const { return &current_; }
    iterator& operator++();
    iterator operator++(int);
    bool operator==(const iterator& other) const { return remaining_ == other.remaining_; }

   private:
    friend class FieldValues;
    friend std::optional<std::string_view> find_value(const Record& record, std::uint32_t field);
    iterator(const std::uint8_t* next, std::size_t remaining, std::uint64_t next_field);
    void read_current();

    const std::uint8_t* next_ = nullptr;  // the current value's packed bytes, then the next one's
    std::size_t remaining_ = 0;           // values left, the current one included
    std::uint64_t next_field_ = 0;        // the smallest field number the current value can have
    FieldValue current_;
  };
  using const_iterator = iterator;
  using value_type = FieldValue;

  FieldValues() = default;
  explicit FieldValues(const std::uint8_t* packed) : packed_(packed) {}

  iterator begin() const;
  iterator end() const { return {}; }
  std::size_t size() const;
  // Appends every value to `out`, in order: quicker than the iterator over a whole record.
  void append_to(std::vector<FieldValue>& out) const;
  bool empty() const { return size() == 0; }
  bool operator==(const FieldValues& other) const;

 private:
  friend std::optional<std::string_view> find_value(const Record& record, std::uint32_t field);
  friend class RecordList;
  const std::uint8_t* packed_ = nullptr;
};

struct Record {
  std::uint32_t id = 0;
  FieldValues values;  // never empty in a table the reader built
};

// A record written out in full, to build a table by hand.
struct RecordSpec {
  std::uint32_t id = 0;
  std::vector<FieldValue> values;  // ascending field numbers, each at most once
};

// Where a table's packed record values live. Memory handed out stays in place
// until the store is destroyed.
class ValueStore {
 public:
  ValueStore() = default;
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;
  ~ValueStore();

  std::uint8_t* allocate(std::size_t bytes);
  // Returns the last `bytes` bytes of the latest allocation for reuse.
  void give_back(std::size_t bytes) { used_ -= bytes; }

 private:
  struct Chunk {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t used_ = 0;  // bytes handed out from the last chunk
};

// Packs values (ascending field numbers, each at most once) into `store`.
FieldValues pack_values(ValueStore& store, std::span<const FieldValue> values);

// The records of a table, handed out as Record values. Each record takes eight
// bytes: its id and where its values lie, as an offset from the start of a run of
// records whose values lie close together. Records are packed in order, so a run
// usually spans a whole chunk of the store.
class RecordList {
  struct Slot {
    std::uint32_t id = 0;
    std::uint32_t offset = 0;  // of the packed values, from the run's base
  };
  struct Run {
    std::size_t first = 0;                // the index of its first record
    const std::uint8_t* base = nullptr;   // where the values of its first record lie
  };

 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // hands out values, not references
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using reference = Record;

    iterator() = default;
    Record operator*() const { return list_->record(index_, run_); }
    iterator& operator++() {
      if (++index_ == list_->next_run_start(run_)) ++run_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    friend class RecordList;
    iterator(const RecordList* list, std::size_t index, std::size_t run) : list_(list), index_(index), run_(run) {}

    const RecordList* list_ = nullptr;
    std::size_t index_ = 0;
    std::size_t run_ = 0;  // the run that holds record index_
  };
  using const_iterator = iterator;
  using value_type = Record;

  iterator begin() const { return {this, 0, 0}; }
  iterator end() const { return {this, slots_.size(), runs_.size()}; }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  Record operator[](std::size_t index) const { return record(index, run_of(index)); }
  Record front() const { return (*this)[0]; }
  Record back() const { return (*this)[size() - 1]; }

  void reserve(std::size_t count) { slots_.reserve(count); }
  // Appends a record; its values must stay where they are for as long as the list lives.
  void push_back(const Record& record);

 private:
  Record record(std::size_t index, std::size_t run) const;
  std::size_t run_of(std::size_t index) const;
  std::size_t next_run_start(std::size_t run) const {
    return run + 1 < runs_.size() ? runs_[run + 1].first : slots_.size();
  }

  std::vector<Slot, detail::BlockAllocator<Slot>> slots_;
  std::vector<Run> runs_;
};

class Table {
 public:
  Table() = default;
  Table(std::string table_name, std::vector<Column> table_columns, const std::vector<RecordSpec>& table_records = {});
  // A table whose records' values live in `store`.
  Table(std::string table_name, std::vector<Column> table_columns, RecordList table_records,
        std::shared_ptr<ValueStore> store);

  // Appends a record; its id must be above those of the records before it. Clears the
  // mark of values_are_utf8().
  void add_record(const RecordSpec& record);

  // Whether every record value is known to be well-formed UTF-8, as the values the reader
  // decodes are: the export writers then do not check them again. Only the reader marks
  // a table, once its records are complete; the mark is off for tables built otherwise.
  bool values_are_utf8() const { return values_are_utf8_; }
  void mark_values_utf8() { values_are_utf8_ = true; }

  std::string name;
  std::vector<Column> columns;  // ascending index
  RecordList records;           // ascending id

 private:
  std::shared_ptr<ValueStore> store_;
  bool values_are_utf8_ = false;
};

// The type word of a type code: "text" (1), "number" (2) or "unknown".
const char* type_word(std::uint8_t type_code);

}  // namespace morvelan::fmp
