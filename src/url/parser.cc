// The basic URL parser (the Standard's section 4.4), without a state override.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "url/host.h"
#include "url/percent_encode.h"
#include "url/scheme.h"
#include "url/unicode.h"
#include "url/url.h"

namespace velk::url {
namespace {

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces are removed, then every tab and newline.
std::string preprocess(std::string_view raw) {
  const std::string input = unicode::sanitize_utf8(raw);
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  return out;
}

class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    for (p_ = 0;; ++p_) {
      const int c = p_ < n ? static_cast<unsigned char>(input_[p_]) : kEof;
      if (!step(c)) return std::nullopt;
      if (p_ >= n) break;
    }
    return std::move(url_);
  }

 private:
  std::vector<std::string>& path() { return std::get<std::vector<std::string>>(url_.path); }

  // The code points after the current one.
  std::string_view remaining() const {
    const auto next = static_cast<size_t>(p_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }

  // From the current code point to the end.
  std::string_view from_pointer() const {
    const auto at = static_cast<size_t>(p_);
    return at < input_.size() ? std::string_view(input_).substr(at) : std::string_view();
  }

  bool special() const { return is_special_scheme(url_.scheme); }

  void shorten_path() {
    auto& segments = path();
    if (url_.scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0]))
      return;
    if (!segments.empty()) segments.pop_back();
  }

  // Runs the current state on c; false on failure.
  bool step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
          state_ = State::kScheme;
        } else {
          state_ = State::kNoScheme;
          --p_;
        }
        return true;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::kFile;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::kSpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining()[0] == '/') {
            state_ = State::kPathOrAuthority;
            ++p_;
          } else {
            url_.path = std::string();
            state_ = State::kOpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::kNoScheme;
          p_ = -1;  // start over from the first code point
        }
        return true;

      case State::kNoScheme:
        if (!base_ || (base_->has_opaque_path() && c != '#')) return false;
        if (base_->has_opaque_path() && c == '#') {
          url_.scheme = base_->scheme;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment = std::string();
          state_ = State::kFragment;
        } else if (base_->scheme != "file") {
          state_ = State::kRelative;
          --p_;
        } else {
          state_ = State::kFile;
          --p_;
        }
        return true;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::kRelative;
          --p_;
        }
        return true;

      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kRelative:
        url_.scheme = base_->scheme;
        if (c == '/') {
          state_ = State::kRelativeSlash;
        } else if (special() && c == '\\') {
          state_ = State::kRelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path();
            state_ = State::kPath;
            --p_;
          }
        }
        return true;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::kAuthority;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          --p_;
        }
        return true;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::kAuthority;
          --p_;
        }
        return true;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                                   static_cast<unsigned char>(b), EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return false;  // host-missing
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::kHost;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return true;

      case State::kHost:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;  // host-missing
          auto host = parse_host(buffer_, !special());
          if (!host) return false;
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p_;
          if (special() && buffer_.empty()) return false;  // host-missing
          auto host = parse_host(buffer_, !special());
          if (!host) return false;
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        return true;

      case State::kPort:
        if (is_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return false;  // port-out-of-range
            }
            if (default_port(url_.scheme) == static_cast<int>(port))
              url_.port.reset();
            else
              url_.port = static_cast<uint16_t>(port);
            buffer_.clear();
          }
          state_ = State::kPathStart;
          --p_;
        } else {
          return false;  // port-invalid
        }
        return true;

      case State::kFile:
        url_.scheme = "file";
        url_.host = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::kFileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_pointer()))
              shorten_path();
            else
              path().clear();
            state_ = State::kPath;
            --p_;
          }
        } else {
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::kFileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            const auto* base_path = std::get_if<std::vector<std::string>>(&base_->path);
            if (!starts_with_windows_drive_letter(from_pointer()) && base_path && !base_path->empty() &&
                is_normalized_windows_drive_letter((*base_path)[0]))
              path().push_back((*base_path)[0]);
          }
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer_)) {
            // The buffer is kept: the path state reads it as the first segment.
            state_ = State::kPath;
          } else if (buffer_.empty()) {
            url_.host = std::string();
            state_ = State::kPathStart;
          } else {
            auto host = parse_host(buffer_, false);
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer_.clear();
            state_ = State::kPathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return true;

      case State::kPathStart:
        if (special()) {
          state_ = State::kPath;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          state_ = State::kPath;
          if (c != '/') --p_;
        }
        return true;

      case State::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) path().emplace_back();
          } else if (is_single_dot_segment(buffer_) && !slash) {
            path().emplace_back();
          } else if (!is_single_dot_segment(buffer_)) {
            if (url_.scheme == "file" && path().empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            path().push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = std::string();
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::kFragment;
          }
        } else {
          append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        return true;

      case State::kOpaquePath: {
        auto& opaque = std::get<std::string>(url_.path);
        if (c == '?') {
          url_.query = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded, so the serialisation keeps it.
          const std::string_view rest = remaining();
          if (!rest.empty() && (rest[0] == '?' || rest[0] == '#'))
            opaque += "%20";
          else
            opaque.push_back(' ');
        } else if (c != kEof) {
          append_percent_encoded(opaque, static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        return true;
      }

      case State::kQuery:
        if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          append_percent_encoded(*url_.query, static_cast<unsigned char>(c),
                                 special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        return true;

      case State::kFragment:
        if (c != kEof)
          append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        return true;
    }
    return false;
  }

  const std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

std::optional<Url> parse(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

}  // namespace velk::url
