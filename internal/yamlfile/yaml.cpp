/*
 * Turns YAML text into a tree of Node values and back, and converts scalars and whole trees to C++
 * and JSON values. Parse has yaml-cpp load the text and a Converter copy the result into Nodes,
 * checking size, depth and duplicate keys on the way; Emit hands a tree to a fresh Writer. Both
 * directions share the scalar predicates at the top: the Writer quotes text that the reading side
 * would resolve to a number, bool or null. A change to those predicates therefore affects reading,
 * writing and Node equality together.
 */
#include "internal/yamlfile/yaml.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::yamlfile {
namespace {

// The root is at depth 0, so a node at depth 256 is still accepted and one at 257 is refused. This
// bounds the recursion of Convert.
constexpr int kMaxDepth = 256;

constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [-+]?[0-9]+
bool LooksDecimalInt(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  // A sign without digits, such as "-", is empty by now and is not a number.
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool LooksFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac_digits;
    // Digits on one side of the point are enough: ".5" and "5." pass, "." does not.
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    // An exponent needs digits, so "1e" and "1e+" stay text.
    if (exp_digits == 0) return false;
  }
  // Anything left over makes it text: "1.2.3" stops at the second point, with i at 3 of 5.
  return i == s.size();
}

// Recognises infinities and NaN in the core schema's spelling, with the leading point. "-.inf"
// gives negative infinity, while "inf" and "+.nan" give nothing.
std::optional<double> SpecialFloat(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (IsOneOf(body, {".inf", ".Inf", ".INF"})) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // NaN takes no sign.
  if (body.size() == s.size() && IsOneOf(s, {".nan", ".NaN", ".NAN"})) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

bool IsNullWord(std::string_view s) { return IsOneOf(s, {"", "~", "null", "Null", "NULL"}); }
bool IsTrueWord(std::string_view s) { return IsOneOf(s, {"true", "True", "TRUE"}); }
bool IsFalseWord(std::string_view s) { return IsOneOf(s, {"false", "False", "FALSE"}); }

// Reads base ten whatever the leading zeros, so "012" is 12. Digits that overflow int64_t give
// nothing, although LooksDecimalInt accepts them.
std::optional<int64_t> ParseInt(std::string_view s) {
  if (!LooksDecimalInt(s)) return std::nullopt;
  // std::from_chars takes a leading minus but rejects a plus.
  if (s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseFloat(std::string_view s) {
  if (auto special = SpecialFloat(s)) return special;
  // This check must come before std::from_chars, which would also accept words such as "inf" and
  // "nan" that the core schema reads as text.
  if (!LooksFloat(s)) return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value outside double's range, such as "1e999", gives nothing and so counts as text.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A plain scalar that the core schema reads as something other than text.
bool PlainIsText(std::string_view s) {
  // LooksDecimalInt is asked instead of ParseInt, so an integer too large for int64_t still counts
  // as a number and not as text.
  return !(IsNullWord(s) || IsTrueWord(s) || IsFalseWord(s) || LooksDecimalInt(s) || ParseFloat(s));
}

// Quoting wins over spelling: a quoted 5 is text, a plain 5 is not.
bool ScalarIsText(const Node& n) { return n.quoted || PlainIsText(n.text); }

std::string LineText(int line) { return line > 0 ? "yaml: line " + std::to_string(line) + ": " : "yaml: "; }

// Copies a yaml-cpp tree into Nodes, depth first. The node count runs on through the whole
// conversion, so each document needs a Converter of its own.
class Converter {
 public:
  base::Result<Node> Convert(const YAML::Node& in, int depth) {
    // An aliased node is converted again at each use and counts each time: ten aliases to a list
    // of 1,000 nodes add about 10,000. Mapping keys are not counted, as they do not pass through
    // Convert.
    if (++count_ > kMaxNodes) return base::Fail("yaml: document too large");
    if (depth > kMaxDepth) return base::Fail(LineText(LineOf(in)) + "document nested too deeply");
    Node out;
    out.line = LineOf(in);
    switch (in.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return out;
      case YAML::NodeType::Scalar: {
        const std::string& tag = in.Tag();
        // An explicit null tag wins over whatever text the scalar holds.
        if (tag == kTagNull) return out;
        out.kind = Node::Kind::kScalar;
        // Text is kept as valid UTF-8, as the writer writes it: what was read can be written back.
        out.text = base::SanitizeUtf8(in.Scalar());
        // "?" marks a plain scalar; "!" a quoted or block one; an explicit tag other than the
        // core number and bool tags makes it text too.
        out.quoted = !(tag == "?" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
                       tag == "tag:yaml.org,2002:bool");
        if (tag == kTagStr) out.quoted = true;
        return out;
      }
      case YAML::NodeType::Sequence: {
        out.kind = Node::Kind::kSequence;
        for (const YAML::Node& item : in) {
          VELMAR_ASSIGN_OR_RETURN(Node child, Convert(item, depth + 1));
          out.items.push_back(std::move(child));
        }
        return out;
      }
      case YAML::NodeType::Map: {
        out.kind = Node::Kind::kMapping;
        std::unordered_map<std::string, int> seen;  // key -> line
        for (auto it = in.begin(); it != in.end(); ++it) {
          // Copies: the iterator hands out a temporary pair, which references would outlive.
          const YAML::Node key = it->first;
          const YAML::Node value_node = it->second;
          std::string key_text;
          if (key.Type() == YAML::NodeType::Scalar) {
            key_text = base::SanitizeUtf8(key.Scalar());
          } else if (key.Type() != YAML::NodeType::Null) {
            return base::Fail(LineText(LineOf(key)) + "mapping keys must be scalars");
          }
          const int key_line = LineOf(key);
          // Keys are compared by their sanitised text, without regard to quoting: 1 and "1" in one
          // mapping are duplicates. The check comes before the value is converted, so a repeated
          // key is reported ahead of errors inside its value.
          auto [prev, inserted] = seen.emplace(key_text, key_line);
          if (!inserted) {
            return base::Fail(LineText(key_line) + "mapping key " + base::Quote(key_text) +
                              " already defined at line " + std::to_string(prev->second));
          }
          VELMAR_ASSIGN_OR_RETURN(Node value, Convert(value_node, depth + 1));
          out.entries.emplace_back(std::move(key_text), std::move(value));
        }
        return out;
      }
    }
    return out;
  }

 private:
  static int LineOf(const YAML::Node& n) {
    const YAML::Mark mark = n.Mark();
    // yaml-cpp counts lines from 0 and uses -1 for an unknown position, which becomes 0 here, the
    // value LineText leaves out.
    return mark.line >= 0 ? mark.line + 1 : 0;
  }
  size_t count_ = 0;
};

// Whether the character may appear unescaped in written text: printable, and not one that some
// readers take for a line break or a byte-order mark.
bool Printable(char32_t rune) {
  return !(rune < 0x20 || (rune >= 0x7f && rune <= 0x9f) || rune == 0x2028 || rune == 0x2029 ||
           rune == 0xfeff);
}

// Writes exactly the given number of hex digits, highest first: 0x2028 with four digits takes
// shifts of 12, 8, 4 and 0 and gives "2028". Higher bits would be dropped, so the caller picks a
// width that fits.
void AppendHex(std::string& out, const char* prefix, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xf];
}

// The text in double quotes with YAML's escapes; valid UTF-8 is expected (Emit sanitises).
std::string DoubleQuoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    size_t n = base::utf8::DecodeRune(text, i, rune);
    if (n == 0) {  // cannot happen after sanitising; an escape rather than a broken document
      AppendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    switch (rune) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (rune < 0x20 || rune == 0x7f) {
          AppendHex(out, "\\x", rune, 2);
        } else if (!Printable(rune)) {
          // Four digits are enough: what Printable refuses beyond the range handled above is at
          // most 0xfeff.
          AppendHex(out, "\\u", rune, 4);
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

// Text that reads back exactly as a literal block scalar: several lines of printable text (tabs
// allowed) whose first line does not start with a blank, which the reader would take for
// indentation.
bool FitsLiteralBlock(std::string_view text) {
  const size_t body_end = text.find_last_not_of('\n');
  // Holds for empty text too, so text[0] below exists and Literal can rely on finding a last
  // character that is no line break.
  if (body_end == std::string_view::npos) return false;  // nothing but line breaks
  if (text.find('\n') == std::string_view::npos) return false;
  if (text[0] == ' ' || text[0] == '\t' || text[0] == '\n') return false;
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(text, i, rune);
    if (n == 0) return false;
    // A carriage return fails here, so text with CRLF line ends goes to double quotes, where "\r"
    // is escaped and not normalised by a reader.
    if (rune != '\n' && rune != '\t' && !Printable(rune)) return false;
    i += n;
  }
  return true;
}

// Writes YAML in block style, two spaces per level: mappings as "key: value" lines, sequences as
// "- item" lines (a mapping item starting on the dash's line), empty collections as [] and {},
// text plain where that is safe, as a literal block where it has several lines, else in double
// quotes.
class Writer {
 public:
  // Gives the text of one tree. It moves out_ away at the end, so a Writer serves for a single
  // document.
  std::string Document(const Node& root) {
    if (root.kind == Node::Kind::kMapping && !root.entries.empty()) {
      Mapping(root, 0, false);
    } else if (root.kind == Node::Kind::kSequence && !root.items.empty()) {
      Sequence(root, 0);
    } else {
      // A block's lines are indented below the root too: at column 0 they would not be read as
      // its content.
      Value(root, 2);
      out_.erase(0, 1);  // the blank that separates a value from its key or dash
    }
    return std::move(out_);
  }

 private:
  void Pad(int n) { out_.append(static_cast<size_t>(n), ' '); }

  void Key(const std::string& raw) {
    const std::string key = base::SanitizeUtf8(raw);
    const std::string written = IsSafePlainText(key) ? key : DoubleQuoted(key);
    // An implicit key is limited to 1024 characters; longer ones take the explicit "? " form.
    if (written.size() > 1000) {
      out_ += "? " + written + "\n";
      return;
    }
    out_ += written;
  }

  // Writes each entry at indent. When first_on_this_line is set, the caller has already written "-
  // " and the first key follows it directly: {a: 1, b: 2} in a list at indent 0 becomes "- a: 1",
  // then "  b: 2", with both keys in column 2.
  void Mapping(const Node& map, int indent, bool first_on_this_line) {
    bool first = true;
    for (const auto& [key, value] : map.entries) {
      if (!first || !first_on_this_line) Pad(indent);
      first = false;
      Key(key);
      if (out_.back() == '\n') Pad(indent);  // the ":" of an explicit key starts a line
      out_ += ':';
      Value(value, indent + 2);
    }
  }

  void Sequence(const Node& seq, int indent) {
    for (const Node& item : seq.items) {
      Pad(indent);
      out_ += '-';
      if (item.kind == Node::Kind::kMapping && !item.entries.empty()) {
        out_ += ' ';
        Mapping(item, indent + 2, true);
      } else {
        // A nested list starts on the line after its dash: [[1, 2]] gives "-", then "  - 1" and "
        // - 2".
        Value(item, indent + 2);
      }
    }
  }

  // Everything after "key:" or "-": the value, and the lines of a nested collection or block at
  // child_indent.
  void Value(const Node& v, int child_indent) {
    switch (v.kind) {
      case Node::Kind::kNull:
        out_ += " null\n";
        return;
      case Node::Kind::kScalar: {
        // Such scalars go out in their original spelling, so "012" or "1e3" is not reformatted. A
        // plain node holding text continues below and may come out quoted.
        if (!v.quoted && !PlainIsText(v.text)) {  // a number, bool or null
          out_ += ' ' + v.text + '\n';
          return;
        }
        const std::string text = base::SanitizeUtf8(v.text);
        // The literal block is tried first, because IsSafePlainText refuses line breaks and would
        // send such text to double quotes.
        if (FitsLiteralBlock(text)) {
          Literal(text, child_indent);
        } else if (IsSafePlainText(text)) {
          out_ += ' ' + text + '\n';
        } else {
          out_ += ' ' + DoubleQuoted(text) + '\n';
        }
        return;
      }
      case Node::Kind::kSequence:
        if (v.items.empty()) {
          out_ += " []\n";
          return;
        }
        out_ += '\n';
        Sequence(v, child_indent);
        return;
      case Node::Kind::kMapping:
        if (v.entries.empty()) {
          out_ += " {}\n";
          return;
        }
        out_ += '\n';
        Mapping(v, child_indent, false);
        return;
    }
  }

  // "|" with the chomping that gives back the text's final line breaks exactly: "-" for none,
  // nothing for one, "+" for more.
  void Literal(std::string_view text, int indent) {
    // Expects text that FitsLiteralBlock accepted. For "a\n\nb\n\n" body_end is 4 and trailing is
    // 2, which selects "|+".
    const size_t body_end = text.find_last_not_of('\n') + 1;
    const size_t trailing = text.size() - body_end;
    out_ += trailing == 0 ? " |-\n" : trailing == 1 ? " |\n" : " |+\n";
    std::string_view body = text.substr(0, body_end);
    while (true) {
      const size_t eol = body.find('\n');
      const std::string_view line = body.substr(0, eol);
      // Empty lines get no indentation, which avoids blanks at line ends; the reader takes them as
      // empty lines all the same.
      if (!line.empty()) {
        Pad(indent);
        out_.append(line);
      }
      out_ += '\n';
      if (eol == std::string_view::npos) break;
      body.remove_prefix(eol + 1);
    }
    // Starts at 1 because the loop above already ended the last body line. In the example with
    // trailing 2 it adds one more line break.
    for (size_t i = 1; i < trailing; ++i) out_ += '\n';
  }

  std::string out_;
};

}  // namespace

Node Node::String(std::string text) {
  return Node{.kind = Kind::kScalar, .text = std::move(text), .quoted = true};
}
Node Node::Plain(std::string text) {
  return Node{.kind = Kind::kScalar, .text = std::move(text), .quoted = false};
}

// Searches from the front, so the cost grows with the number of entries. The pointer leads into
// entries and must not be kept across a Set that appends or a Remove.
const Node* Node::Find(std::string_view key) const {
  if (kind != Kind::kMapping) return nullptr;
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The cast is sound because this overload runs on a non-const Node, whose entries are not const
// either.
Node* Node::Find(std::string_view key) { return const_cast<Node*>(std::as_const(*this).Find(key)); }

bool Node::Remove(std::string_view key) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == key) {
      // Erasing shifts the later entries down and keeps their order, which the Writer follows.
      entries.erase(it);
      return true;
    }
  }
  return false;
}

// A replaced entry keeps its position. The node must already be a mapping: kind is not changed
// here, and Find ignores entries of other kinds.
void Node::Set(std::string key, Node value) {
  if (Node* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  entries.emplace_back(std::move(key), std::move(value));
}

bool Node::operator==(const Node& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::kNull:
      return true;
    case Kind::kScalar:
      // Compares the effect of quoting, not the flag: plain abc equals "abc" in quotes, while
      // plain 5 differs from "5". Without this, text that the Writer had to quote would differ
      // once read back. Numbers compare by spelling, so 1.0 and 1.00 differ.
      return text == other.text && ScalarIsText(*this) == ScalarIsText(other);
    case Kind::kSequence:
      return items == other.items;
    case Kind::kMapping:
      // Order counts: {a: 1, b: 2} and {b: 2, a: 1} are not equal.
      return entries == other.entries;
  }
  return false;
}

base::Result<Node> Parse(std::string_view text) {
  YAML::Node doc;
  // yaml-cpp reports errors by throwing; the handlers turn that into a Result. YAML::Exception
  // must be caught first, since it derives from std::exception and carries the position.
  try {
    doc = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    std::string where = "yaml: ";
    if (!e.mark.is_null()) {
      where = "yaml: line " + std::to_string(e.mark.line + 1) + ", column " +
              std::to_string(e.mark.column + 1) + ": ";
    }
    // Uses msg and not what(), whose text already contains a position and would repeat it.
    return base::Fail(where + e.msg);
  } catch (const std::exception& e) {
    return base::Fail(std::string("yaml: ") + e.what());
  }
  // Walking the loaded tree can throw as well, so the conversion has a guard of its own.
  try {
    Converter converter;
    return converter.Convert(doc, 0);
  } catch (const std::exception& e) {
    return base::Fail(std::string("yaml: ") + e.what());
  }
}

std::string Emit(const Node& root) { return Writer().Document(root); }

// Judges text for block context, which is where the Writer puts it. Commas and brackets after the
// first character therefore need no quotes, as in "a, b [c]".
bool IsSafePlainText(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front();
  const char last = text.back();
  if (first == ' ' || last == ' ') return false;
  // Indicators that start something else, and starts of numbers (digits, signs, ".5", ".inf").
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`~+.=<").find(first) != std::string_view::npos) return false;
  // Text starting with a digit is refused even when it is no number, such as "3 apples". A final
  // colon would make the text look like a key.
  if (IsDigit(first) || last == ':') return false;
  // "a: b" would read as a mapping and "a #b" would lose its end to a comment, while "a:b" and
  // "a#b" are fine.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(text, i, rune);
    if (n == 0) return false;
    // Controls (tab and line breaks included), and the characters that some readers take as line
    // breaks or a byte-order mark.
    if (rune < 0x20 || (rune >= 0x7f && rune <= 0x9f) || rune == 0x2028 || rune == 0x2029 || rune == 0xfeff) {
      return false;
    }
    i += n;
  }
  // Words that YAML 1.1 readers (yaml-cpp's own conversions among them) take for bools or null.
  const std::string lower = base::ToLowerASCII(text);
  // Compared in lower case, so "No" and "oN" are refused too.
  if (IsOneOf(lower, {"y", "n", "yes", "no", "true", "false", "on", "off", "null"})) return false;
  return PlainIsText(text);
}

base::Error TypeError(const Node& node, std::string_view path, std::string_view want) {
  const std::string what = path.empty() ? std::string("the document") : std::string(path);
  return base::Error::New(LineText(node.line) + what + " must be " + std::string(want));
}

base::Result<std::string> ReadText(const Node& node, std::string_view path) {
  if (node.IsNull()) return std::string();
  // Quoting does not matter here: a plain 5 and a quoted one both give "5".
  if (node.kind != Node::Kind::kScalar) return base::Fail(TypeError(node, path, "text"));
  return node.text;
}

// A null node is an error here and in the two number readers below, unlike in ReadText. Decode
// deals with nulls before it calls them.
base::Result<bool> ReadBool(const Node& node, std::string_view path) {
  if (node.kind == Node::Kind::kScalar && !node.quoted) {
    if (IsTrueWord(node.text)) return true;
    if (IsFalseWord(node.text)) return false;
  }
  return base::Fail(TypeError(node, path, "true or false"));
}

base::Result<int64_t> ReadInt(const Node& node, std::string_view path) {
  if (node.kind == Node::Kind::kScalar && !node.quoted) {
    // Refuses "1.0" and integers beyond int64_t alike, with the same message.
    if (auto v = ParseInt(node.text)) return *v;
  }
  return base::Fail(TypeError(node, path, "an integer"));
}

base::Result<double> ReadDouble(const Node& node, std::string_view path) {
  if (node.kind == Node::Kind::kScalar && !node.quoted) {
    // Integers are accepted too: "5" gives 5.0.
    if (auto v = ParseFloat(node.text)) return *v;
  }
  return base::Fail(TypeError(node, path, "a number"));
}

namespace {

// Resolves plain scalars in a fixed order, integer before float, so "5" stays an integer and "5.0"
// becomes a double. An integer too large for int64_t falls through to ParseFloat:
// 99999999999999999999 becomes 1e20.
base::AnyJson ToAnyJson(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kNull:
      return nullptr;
    case Node::Kind::kScalar: {
      if (node.quoted) return node.text;
      const std::string& s = node.text;
      if (IsNullWord(s)) return nullptr;
      if (IsTrueWord(s)) return true;
      if (IsFalseWord(s)) return false;
      if (auto i = ParseInt(s)) return *i;
      if (auto d = ParseFloat(s)) return *d;
      return s;
    }
    case Node::Kind::kSequence: {
      base::AnyJson arr = base::AnyJson::array();
      for (const Node& item : node.items) arr.push_back(ToAnyJson(item));
      return arr;
    }
    case Node::Kind::kMapping: {
      base::AnyJson obj = base::AnyJson::object();
      // Assigning through the key means that a tree built with a repeated key keeps its last
      // value; Parse lets no such mapping through.
      for (const auto& [k, v] : node.entries) obj[k] = ToAnyJson(v);
      return obj;
    }
  }
  return nullptr;
}

Node FromAnyJson(const base::AnyJson& value) {
  switch (value.type()) {
    case base::AnyJson::value_t::null:
    case base::AnyJson::value_t::discarded:
      return Node::Null();
    case base::AnyJson::value_t::boolean:
      return Node::Plain(value.get<bool>() ? "true" : "false");
    case base::AnyJson::value_t::number_integer:
      return Node::Plain(std::to_string(value.get<int64_t>()));
    case base::AnyJson::value_t::number_unsigned:
      return Node::Plain(std::to_string(value.get<uint64_t>()));
    case base::AnyJson::value_t::number_float:
      return Node::Plain(FormatDouble(value.get<double>()));
    case base::AnyJson::value_t::string:
      return Node::String(value.get<std::string>());
    case base::AnyJson::value_t::array: {
      Node seq = Node::Sequence();
      for (const auto& item : value) seq.items.push_back(FromAnyJson(item));
      return seq;
    }
    case base::AnyJson::value_t::object: {
      Node map = Node::Mapping();
      for (auto it = value.begin(); it != value.end(); ++it)
        map.entries.emplace_back(it.key(), FromAnyJson(it.value()));
      return map;
    }
    case base::AnyJson::value_t::binary:
      // Binary data has no counterpart among the node kinds and becomes null.
      return Node::Null();
  }
  return Node::Null();
}

}  // namespace

base::JsonValue ToJsonValue(const Node& node) { return ToAnyJson(node); }

Node FromJsonValue(const base::JsonValue& value) { return FromAnyJson(value.Get()); }

// The text reads back through ParseFloat as the same value.
std::string FormatDouble(double v) {
  // NaN and the infinities are handled first, because std::to_chars writes them without the
  // leading point, which SpecialFloat requires.
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, ec == std::errc() ? end : buf);
  // Without a point or exponent the text would resolve to an integer, so 5 becomes "5.0"; "1e+20"
  // already reads as a float and stays as it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace velmar::yamlfile
