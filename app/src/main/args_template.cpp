/*
 * Reads the argument templates for a run phase out of a manifest's JSON text with a streaming
 * reader, and quotes phase names for failure text. read_manifest_args feeds the text through a
 * CountingIterator whose shared counter lets ManifestArgsReader give any complaint a line and
 * column. The reader is a small state machine of container levels and pending keys. It stores only
 * the two word lists and skips every other value at any depth. args_template_from picks one list
 * by exact phase name, and quoted_debug_text escapes an unknown phase for the failure.
 */
#include "main/args_template.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "main/product_manifest.hpp"
#include "text.hpp"

namespace morvelan_gui {

namespace {

using nlohmann::json;

// Walks the manifest text and counts the characters the JSON reader has taken, so that a
// complaint raised from a reader event can name where in the text it arose.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Every copy shares the one counter behind taken, so the count keeps rising however the reader
  // copies the iterator.
  CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

// "line L, column C" of the last character among the first `taken` of the text.
std::string position_text(std::string_view text, std::size_t taken) {
  taken = std::min(taken, text.size());
  const std::string_view read = text.substr(0, taken);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t last_break = read.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const std::size_t column = std::max<std::size_t>(taken - line_start, 1);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The JSON reader's own message without its exception tag: "[json.exception.x.n] ".
std::string reader_message(const nlohmann::detail::exception& error) {
  std::string_view message = error.what();
  // The tag is cut only when the message starts with "[" and holds "] "; any other message is kept
  // whole.
  if (const auto tag_end = message.find("] "); message.starts_with("[") && tag_end != std::string_view::npos) {
    message.remove_prefix(tag_end + 2);
  }
  return std::string(message);
}

// Reads ManifestArgs from reader events. Values under keys it does not want are skipped
// (the reader still checks that they are well-formed); a wanted key seen twice, a missing
// one or a value of the wrong type stops the reading with a complaint.
class ManifestArgsReader final : public nlohmann::json_sax<json> {
 public:
  ManifestArgsReader(std::string_view text, const std::size_t* taken) : text_(text), taken_(taken) {}

  std::optional<std::string> failure() const { return failure_; }
  ManifestArgs take_result() { return std::move(result_); }

  bool null() override { return scalar("null"); }
  bool boolean(bool /*value*/) override { return scalar("boolean"); }
  bool number_integer(number_integer_t /*value*/) override { return scalar("number"); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return scalar("number"); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return scalar("number"); }
  bool binary(binary_t& /*value*/) override { return scalar("binary"); }

  // A string is kept only as an element of a wanted list; anywhere else it goes through scalar,
  // which either skips it or reports the wrong type.
  bool string(string_t& value) override {
    if (skip_depth_ == 0 && level_ == Level::Words && pending_ == Pending::None) {
      words_target_->push_back(std::move(value));
      return true;
    }
    return scalar("string");
  }

  // The first object becomes the manifest, and an object after "argsTemplates" becomes the
  // templates; an object anywhere else, for instance inside a word list, is a type complaint.
  bool start_object(std::size_t /*size*/) override {
    if (skip_depth_ > 0 || pending_ == Pending::Skip) return enter_skipped();
    if (level_ == Level::Start) return enter(Level::Manifest);
    if (pending_ == Pending::Templates) return enter(Level::Templates);
    return wrong_type("object");
  }

  bool start_array(std::size_t /*size*/) override {
    if (skip_depth_ > 0 || pending_ == Pending::Skip) return enter_skipped();
    if (pending_ == Pending::Preview || pending_ == Pending::Export) {
      words_target_ = pending_ == Pending::Preview ? &result_.args_templates.preview : &result_.args_templates.export_;
      return enter(Level::Words);
    }
    return wrong_type("array");
  }

  // Keys inside skipped values are ignored. At the top only "argsTemplates" is wanted, and inside
  // it only "preview" and "export". A repeated wanted key fails as soon as its name is read,
  // before its value.
  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    if (level_ == Level::Manifest) {
      if (name != "argsTemplates") return expect(Pending::Skip);
      return claim(seen_templates_, name, "struct ManifestArgs") && expect(Pending::Templates);
    }
    if (name == "preview") return claim(seen_preview_, name, "struct ArgsTemplates") && expect(Pending::Preview);
    if (name == "export") return claim(seen_export_, name, "struct ArgsTemplates") && expect(Pending::Export);
    return expect(Pending::Skip);
  }

  // Missing keys are found only when their object closes, so the position in such a complaint lies
  // at that object's end.
  bool end_object() override {
    if (skip_depth_ > 0) return leave_skipped();
    if (level_ == Level::Templates) {
      if (!seen_preview_) return complain("missing key \"preview\" in struct ArgsTemplates");
      if (!seen_export_) return complain("missing key \"export\" in struct ArgsTemplates");
      level_ = Level::Manifest;
      return true;
    }
    if (!seen_templates_) return complain("missing key \"argsTemplates\" in struct ManifestArgs");
    level_ = Level::Done;
    return true;
  }

  // Arrays are entered unskipped only from the templates object, so closing one always returns
  // there.
  bool end_array() override {
    if (skip_depth_ > 0) return leave_skipped();
    level_ = Level::Templates;
    return true;
  }

  // Syntax errors come from the reader itself and keep its message, stripped of its tag.
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    failure_ = reader_message(error);
    return false;
  }

 private:
  enum class Level { Start, Manifest, Templates, Words, Done };
  // What the next value is for, once its key has been read.
  enum class Pending { None, Templates, Preview, Export, Skip };

  bool expect(Pending pending) {
    pending_ = pending;
    return true;
  }

  bool enter(Level level) {
    level_ = level;
    pending_ = Pending::None;
    return true;
  }

  // A skipped container raises skip_depth_. While it is above zero, every event is accepted unseen
  // until the matching end brings it back down.
  bool enter_skipped() {
    pending_ = Pending::None;
    ++skip_depth_;
    return true;
  }

  bool leave_skipped() {
    --skip_depth_;
    return true;
  }

  bool scalar(const char* type_name) {
    if (skip_depth_ > 0) return true;
    // A skipped scalar uses up the pending skip, so the next key starts afresh.
    if (pending_ == Pending::Skip) return expect(Pending::None);
    return wrong_type(type_name);
  }

  // The expectation comes from the state: a value after "argsTemplates" expects the struct, one
  // after "preview" or "export" a list, and one inside a list a string. For "preview": 1 this
  // gives: invalid type: number, expected a list of strings.
  bool wrong_type(const char* type_name) {
    const char* expected = "struct ManifestArgs";
    if (pending_ == Pending::Templates) expected = "struct ArgsTemplates";
    if (pending_ == Pending::Preview || pending_ == Pending::Export) expected = "a list of strings";
    if (level_ == Level::Words) expected = "a string";
    return complain(std::string("invalid type: ") + type_name + ", expected " + expected);
  }

  bool claim(bool& seen, const std::string& name, const char* record) {
    if (seen) return complain("duplicate key \"" + name + "\" in " + record);
    seen = true;
    return true;
  }

  bool complain(const std::string& what) {
    // Returning false stops sax_parse at once, and failure_ holds the text that read_manifest_args
    // returns.
    failure_ = what + " at " + position_text(text_, *taken_);
    return false;
  }

  std::string_view text_;
  const std::size_t* taken_;
  ManifestArgs result_;
  Words* words_target_ = nullptr;
  Level level_ = Level::Start;
  Pending pending_ = Pending::None;
  std::size_t skip_depth_ = 0;
  bool seen_templates_ = false;
  bool seen_preview_ = false;
  bool seen_export_ = false;
  std::optional<std::string> failure_;
};

// Decodes one code point of valid UTF-8 at `at`, moving past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // The lead byte gives the length and its payload bits, and each continuation byte adds six bits.
  // For bytes C3 A9 the length is 2 and the lead keeps 0x03; (0x03 << 6) | 0x29 then gives U+00E9.
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return code;
}

struct Range {
  char32_t first;
  char32_t last;
};

// Characters shown escaped: controls, combining marks, format characters, separators other
// than the plain blank, private-use characters and noncharacters.
constexpr std::array kUnprintable = {
    Range{0x0000, 0x001F}, Range{0x007F, 0x00A0}, Range{0x00AD, 0x00AD}, Range{0x0300, 0x036F},
    Range{0x0483, 0x0489}, Range{0x0591, 0x05BD}, Range{0x0610, 0x061A}, Range{0x061C, 0x061C},
    Range{0x064B, 0x065F}, Range{0x0E31, 0x0E31}, Range{0x0E34, 0x0E3A}, Range{0x1680, 0x1680},
    Range{0x180B, 0x180F}, Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF}, Range{0x2000, 0x200F},
    Range{0x2028, 0x202F}, Range{0x205F, 0x206F}, Range{0x20D0, 0x20FF}, Range{0x3000, 0x3000},
    Range{0x302A, 0x302F}, Range{0x3099, 0x309A}, Range{0xD800, 0xF8FF}, Range{0xFE00, 0xFE0F},
    Range{0xFE20, 0xFE2F}, Range{0xFEFF, 0xFEFF}, Range{0xFFF0, 0xFFFB}, Range{0xFFFE, 0xFFFF},
    Range{0xE0000, 0xE0FFF}, Range{0xF0000, 0x10FFFF},
};

// U+1FFFF is rejected by the plane-end test before the table is searched; U+200B is rejected by
// the table because it falls between 0x2000 and 0x200F.
bool printable(char32_t code) {
  if ((code & 0xFFFE) == 0xFFFE) return false;  // the noncharacters at the end of every plane
  return std::none_of(kUnprintable.begin(), kUnprintable.end(),
                      [code](const Range& range) { return code >= range.first && code <= range.last; });
}

std::string hex(char32_t code) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string digits;
  // The loop runs at least once, so code 0 gives "0"; 0x1F gives "1f", with no leading zeros.
  do {
    digits.insert(digits.begin(), kDigits[code & 0xF]);
    code >>= 4;
  } while (code != 0);
  return digits;
}

}  // namespace

Answer<ManifestArgs> read_manifest_args(std::string_view manifest_text) {
  std::size_t taken = 0;
  ManifestArgsReader reader(manifest_text, &taken);
  // Both iterators point at the same counter, so taken holds how far the reader has got whenever a
  // reader event fires.
  const CountingIterator first(manifest_text.data(), &taken);
  const CountingIterator last(manifest_text.data() + manifest_text.size(), &taken);
  // If the reader stopped without recording a complaint, the fixed text is returned instead.
  if (!json::sax_parse(first, last, &reader)) {
    return Failure{reader.failure().value_or("the manifest could not be read")};
  }
  return reader.take_result();
}

Answer<Words> args_template_from(std::string_view manifest_text, std::string_view phase) {
  auto manifest = read_manifest_args(manifest_text);
  if (const auto* failure = std::get_if<Failure>(&manifest)) {
    // The reader's complaint, with its line and column, is kept after the prefix.
    return Failure{"internal: product manifest is malformed: " + failure->text};
  }
  ArgsTemplates& templates = std::get<ManifestArgs>(manifest).args_templates;
  // The phase is matched byte for byte, so "Preview" fails as an unknown phase; the chosen list is
  // moved out of the local result.
  if (phase == "preview") return std::move(templates.preview);
  if (phase == "export") return std::move(templates.export_);
  return Failure{"internal: unknown run phase " + quoted_debug_text(phase)};
}

Answer<Words> args_template_for(std::string_view phase) {
  return args_template_from(product_manifest(), phase);
}

std::string quoted_debug_text(std::string_view text) {
  // lossy_utf8 runs first, so next_code_point walks its output rather than the raw bytes.
  const std::string valid = morvelan::lossy_utf8(text);
  std::string quoted = "\"";
  for (std::size_t at = 0; at < valid.size();) {
    const std::size_t start = at;
    const char32_t code = next_code_point(valid, at);
    switch (code) {
      case U'"': quoted += "\\\""; break;
      case U'\\': quoted += "\\\\"; break;
      case U'\t': quoted += "\\t"; break;
      case U'\r': quoted += "\\r"; break;
      case U'\n': quoted += "\\n"; break;
      case U'\0': quoted += "\\0"; break;
      default:
        if (printable(code)) {
          quoted.append(valid, start, at - start);
        } else {
          quoted += "\\u{" + hex(code) + "}";
        }
    }
  }
  return quoted + "\"";
}

}  // namespace morvelan_gui
