#include "minecraft/json_tree.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "base/utf8.h"

namespace velk {
namespace {

// Deeper documents are refused before they can exhaust the stack; the game's
// own documents nest fewer than ten levels.
constexpr int kMaxDepth = 128;

class TreeParser {
 public:
  explicit TreeParser(std::string_view text) : text_(text) {}

  Expected<JsonNode, std::string> parse() {
    JsonNode root;
    if (!parse_value(root, 0)) return failure();
    skip_whitespace();
    if (!at_end()) {
      fail_here("trailing characters");
      return failure();
    }
    return root;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // A failure at the byte under the cursor, which counts as read.
  bool fail_here(std::string message) {
    message_ = std::move(message);
    error_end_ = pos_ + 1;
    return false;
  }
  bool fail_at_end(std::string message) {
    message_ = std::move(message);
    error_end_ = text_.size();
    return false;
  }
  Unexpected<std::string> failure() const {
    return unexpected(message_ + text_position_suffix(text_, error_end_));
  }

  bool parse_value(JsonNode& out, int depth) {
    skip_whitespace();
    if (at_end()) return fail_at_end("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        return parse_literal("null", nullptr, out);
      case 't':
        return parse_literal("true", true, out);
      case 'f':
        return parse_literal("false", false, out);
      case '"': {
        std::string text;
        if (!parse_string(text)) return false;
        out.scalar = std::move(text);
        out.end = pos_;
        return true;
      }
      case '[':
        if (depth >= kMaxDepth) return fail_here("recursion limit exceeded");
        return parse_array(out, depth + 1);
      case '{':
        if (depth >= kMaxDepth) return fail_here("recursion limit exceeded");
        return parse_object(out, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail_here("expected value");
    }
  }

  bool parse_literal(std::string_view word, nlohmann::json value, JsonNode& out) {
    for (char expected : word) {
      if (at_end()) return fail_at_end("EOF while parsing a value");
      if (peek() != expected) return fail_here("expected ident");
      ++pos_;
    }
    out.scalar = std::move(value);
    out.end = pos_;
    return true;
  }

  bool parse_number(JsonNode& out) {
    const size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    const auto digit_here = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    const auto expect_digits = [&] {
      if (at_end()) return fail_at_end("EOF while parsing a value");
      if (!digit_here()) return fail_here("invalid number");
      while (digit_here()) ++pos_;
      return true;
    };
    if (!at_end() && peek() == '0') {
      ++pos_;
      if (digit_here()) return fail_here("invalid number");  // no leading zeros
    } else if (!expect_digits()) {
      return false;
    }
    bool whole = true;
    if (!at_end() && peek() == '.') {
      whole = false;
      ++pos_;
      if (!expect_digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      whole = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!expect_digits()) return false;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    out.end = pos_;
    if (whole && !negative) {
      uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) return out.scalar = value, true;
    } else if (whole && std::string_view(first, last - first) != "-0") {
      int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) return out.scalar = value, true;
    }
    // Fractions, exponents, whole numbers beyond 64 bits and "-0".
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc()) {
      message_ = "number out of range";
      error_end_ = pos_;
      return false;
    }
    out.scalar = value;
    return true;
  }

  // Reads four hex digits of a \u escape.
  bool parse_hex4(uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_at_end("EOF while parsing a string");
      const char c = peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fail_here("invalid escape");
      }
      code = code * 16 + digit;
      ++pos_;
    }
    return true;
  }

  static void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A \u escape, with its low surrogate when it is a high one; lone surrogates
  // are refused because they cannot be UTF-8.
  bool parse_unicode_escape(std::string& out) {
    uint32_t code;
    if (!parse_hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) {
      --pos_;
      return fail_here("lone trailing surrogate in hex escape");
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") {
        if (at_end()) return fail_at_end("EOF while parsing a string");
        return fail_here("lone leading surrogate in hex escape");
      }
      pos_ += 2;
      uint32_t low;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        --pos_;
        return fail_here("lone leading surrogate in hex escape");
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
  }

  // The cursor is on the opening quote; it ends just past the closing one.
  bool parse_string(std::string& out) {
    ++pos_;
    while (true) {
      if (at_end()) return fail_at_end("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++pos_;
        if (at_end()) return fail_at_end("EOF while parsing a string");
        const char escape = peek();
        ++pos_;
        switch (escape) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u':
            if (!parse_unicode_escape(out)) return false;
            break;
          default:
            --pos_;
            return fail_here("invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      size_t subpart;
      const size_t length = utf8_sequence_length(text_.substr(pos_), &subpart);
      if (length == 0) {
        pos_ += subpart - 1;
        return fail_here("invalid unicode code point");
      }
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  bool parse_array(JsonNode& out, int depth) {
    out.kind = JsonNode::Kind::Array;
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail_at_end("EOF while parsing a list");
    if (peek() != ']') {
      while (true) {
        out.children.emplace_back();
        if (!parse_value(out.children.back(), depth)) return false;
        skip_whitespace();
        if (at_end()) return fail_at_end("EOF while parsing a list");
        if (peek() == ']') break;
        if (peek() != ',') return fail_here("expected `,` or `]`");
        ++pos_;
        skip_whitespace();
        if (!at_end() && peek() == ']') return fail_here("trailing comma");
      }
    }
    ++pos_;
    out.end = pos_;
    return true;
  }

  bool parse_object(JsonNode& out, int depth) {
    out.kind = JsonNode::Kind::Object;
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail_at_end("EOF while parsing an object");
    if (peek() != '}') {
      while (true) {
        if (peek() != '"') return fail_here("key must be a string");
        std::string key;
        if (!parse_string(key)) return false;
        out.keys.push_back(std::move(key));
        out.key_ends.push_back(pos_);
        skip_whitespace();
        if (at_end()) return fail_at_end("EOF while parsing an object");
        if (peek() != ':') return fail_here("expected `:`");
        ++pos_;
        out.children.emplace_back();
        if (!parse_value(out.children.back(), depth)) return false;
        skip_whitespace();
        if (at_end()) return fail_at_end("EOF while parsing an object");
        if (peek() == '}') break;
        if (peek() != ',') return fail_here("expected `,` or `}`");
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail_at_end("EOF while parsing an object");
        if (peek() == '}') return fail_here("trailing comma");
      }
    }
    ++pos_;
    out.end = pos_;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;  // the next byte to read
  std::string message_;
  size_t error_end_ = 0;
};

}  // namespace

Expected<JsonNode, std::string> parse_json_tree(std::string_view text) {
  return TreeParser(text).parse();
}

std::string text_position_suffix(std::string_view text, size_t end) {
  if (end > text.size()) end = text.size();
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

nlohmann::json json_node_to_value(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Scalar:
      return node.scalar;
    case JsonNode::Kind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (const JsonNode& child : node.children) array.push_back(json_node_to_value(child));
      return array;
    }
    case JsonNode::Kind::Object:
      break;
  }
  nlohmann::json object = nlohmann::json::object();
  for (size_t i = 0; i < node.children.size(); ++i)
    object[node.keys[i]] = json_node_to_value(node.children[i]);
  return object;
}

JsonNode json_node_from_value(const nlohmann::json& value) {
  JsonNode node;
  if (value.is_array()) {
    node.kind = JsonNode::Kind::Array;
    for (const nlohmann::json& element : value) node.children.push_back(json_node_from_value(element));
  } else if (value.is_object()) {
    node.kind = JsonNode::Kind::Object;
    for (auto member = value.begin(); member != value.end(); ++member) {
      node.keys.push_back(member.key());
      node.key_ends.push_back(kNoTextOffset);
      node.children.push_back(json_node_from_value(member.value()));
    }
  } else {
    node.scalar = value;
  }
  return node;
}

}  // namespace velk
