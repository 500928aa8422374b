// The basic URL parser of the WHATWG URL Standard, without state override (this program never
// edits a URL in place), as the standard's state machine over the input's UTF-8 bytes.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/record.hpp"
#include "url/scheme.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace dornavik::url {
namespace {

using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::Record;

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Where the path segment starting at `s` ends: the next "/", "?", "#", or "\\" in a special URL.
std::size_t find_segment_end(std::string_view s, bool special) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) return i;
  }
  return s.size();
}

bool is_authority_delimiter(char c, bool special) {
  return c == '@' || c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// Bytes the host state must look at one by one: delimiters and brackets.
bool is_host_stop(char c, bool special) {
  return c == ':' || c == '[' || c == ']' || c == '/' || c == '?' || c == '#' ||
         (special && c == '\\');
}

// The path's first segment ("" for an empty path).
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

void shorten_path(Record& url) {
  std::string& path = url.path;
  // A drive letter is the root of a file path; ".." never climbs above it.
  if (url.scheme == "file" && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(first_segment(path))) {
    return;
  }
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos) path.resize(last);
}

// Strips leading and trailing C0 controls and spaces, then every tab and newline, the two
// clean-ups the standard makes before the state machine runs. Returns a view of `input` when
// nothing inside needs removing, else fills `storage`.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && detail::is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && detail::is_c0_control_or_space(input.back())) input.remove_suffix(1);
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  storage.clear();
  storage.reserve(input.size());
  for (char c : input) {
    if (!detail::is_ascii_tab_or_newline(c)) storage.push_back(c);
  }
  return storage;
}

class BasicParser {
 public:
  BasicParser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  std::expected<Url, ParseError> run();

 private:
  // The code point after the pointer onwards ("remaining" in the standard).
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < in_.size() ? in_.substr(next) : std::string_view{};
  }
  // From the pointer to the end of the input.
  std::string_view rest() const {
    const auto at = static_cast<std::size_t>(pointer_);
    return at < in_.size() ? in_.substr(at) : std::string_view{};
  }
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = detail::is_special_scheme(url_.scheme);
  }
  void copy_base_authority() {
    url_.username = std::string(base_->username());
    url_.password = std::string(base_->password());
    const auto host = base_->host();
    url_.host = host ? std::optional<std::string>(std::string(*host)) : std::nullopt;
    url_.port = base_->port();
  }
  void copy_base_query() {
    const auto query = base_->query();
    url_.query = query ? std::optional<std::string>(std::string(*query)) : std::nullopt;
  }
  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  std::string_view in_;
  const Url* base_;
  Record url_;
  bool special_ = false;
  std::ptrdiff_t pointer_ = 0;
};

std::expected<Url, ParseError> BasicParser::run() {
  const auto failure = std::unexpected(ParseError::failure);
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(in_.size());

  for (;;) {
    const int c =
        pointer_ < n ? static_cast<unsigned char>(in_[static_cast<std::size_t>(pointer_)]) : kEof;
    switch (state) {
      case State::scheme_start:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --pointer_;
        }
        break;

      case State::scheme:
        if (c != kEof &&
            (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url_.scheme == "file") {
            state = State::file;
          } else if (special() && base_ != nullptr && base_->scheme() == url_.scheme) {
            // "http:foo" against an http base is relative to it.
            state = State::special_relative_or_authority;
          } else if (special()) {
            state = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state = State::path_or_authority;
            ++pointer_;
          } else {
            url_.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          // Not a scheme after all: start over, reading the input as a relative reference.
          buffer.clear();
          state = State::no_scheme;
          pointer_ = -1;
        }
        break;

      case State::no_scheme:
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return failure;
        if (base_->has_opaque_path() && c == '#') {
          set_scheme(std::string(base_->scheme()));
          url_.path = std::string(base_->path());
          url_.opaque_path = true;
          copy_base_query();
          url_.fragment.emplace();
          state = State::fragment;
        } else if (base_->scheme() != "file") {
          state = State::relative;
          --pointer_;
        } else {
          state = State::file;
          --pointer_;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state = State::relative;
          --pointer_;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer_;
        }
        break;

      case State::relative:
        set_scheme(std::string(base_->scheme()));
        if (c == '/') {
          state = State::relative_slash;
        } else if (special() && c == '\\') {
          state = State::relative_slash;
        } else {
          copy_base_authority();
          url_.path = std::string(base_->path());
          copy_base_query();
          if (c == '?') {
            url_.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state = State::path;
            --pointer_;
          }
        }
        break;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_base_authority();
          state = State::path;
          --pointer_;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state = State::special_authority_ignore_slashes;
          --pointer_;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer_;
        }
        break;

      case State::authority:
        if (c == '@') {
          // Only the last "@" ends the userinfo; earlier ones are part of it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            detail::percent_encode_append(password_token_seen ? url_.password : url_.username, b,
                                          detail::kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return failure;
          // Reread what followed the last "@" as the host.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          const std::string_view run = rest();
          std::size_t end = 1;
          while (end < run.size() && !is_authority_delimiter(run[end], special())) ++end;
          buffer.append(run.substr(0, end));
          pointer_ += static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure;
          auto host = detail::parse_host(buffer, !special());
          if (!host) return failure;
          url_.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer.empty()) return failure;
          auto host = detail::parse_host(buffer, !special());
          if (!host) return failure;
          url_.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          // A ":" inside "[...]" belongs to an IPv6 address, not to a port.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
          // Copy the plain run that follows in one step.
          const std::string_view run = remaining();
          std::size_t end = 0;
          while (end < run.size() && !is_host_stop(run[end], special())) ++end;
          buffer.append(run.substr(0, end));
          pointer_ += static_cast<std::ptrdiff_t>(end);
        }
        break;

      case State::port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              if (port > 65535) return failure;
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (detail::default_port(url_.scheme) == value) {
              url_.port.reset();
            } else {
              url_.port = value;
            }
            buffer.clear();
          }
          state = State::path_start;
          --pointer_;
        } else {
          return failure;
        }
        break;

      case State::file:
        set_scheme("file");
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_is_file()) {
          const auto host = base_->host();
          url_.host = host ? std::optional<std::string>(std::string(*host)) : std::nullopt;
          url_.path = std::string(base_->path());
          copy_base_query();
          if (c == '?') {
            url_.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A drive letter starts a new absolute path instead of extending the base's.
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::path;
            --pointer_;
          }
        } else {
          state = State::path;
          --pointer_;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_is_file()) {
            const auto host = base_->host();
            url_.host = host ? std::optional<std::string>(std::string(*host)) : std::nullopt;
            // "/foo" against "file:///C:/x" stays on drive C:.
            const std::string_view base_first = first_segment(base_->path());
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(base_first)) {
              url_.path += '/';
              url_.path += base_first;
            }
          }
          state = State::path;
          --pointer_;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x": the drive letter is the path's first segment, not a host. The
            // buffer is kept: the path state takes it as that segment.
            state = State::path;
          } else if (buffer.empty()) {
            url_.host.emplace();
            state = State::path_start;
          } else {
            auto host = detail::parse_host(buffer, !special());
            if (!host) return failure;
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (special()) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --pointer_;
        }
        break;

      case State::path:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url_);
            // "/a/.." keeps a trailing empty segment so the result is "/", not "".
            if (!slash) url_.path += '/';
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url_.path += '/';
          } else {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';  // "C|" is written "C:"
            }
            url_.path += '/';
            url_.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url_.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::fragment;
          }
        } else {
          // Take the rest of the segment in one step; the per-byte encoding is the same.
          const std::size_t end = find_segment_end(rest(), special());
          detail::percent_encode_append(buffer, rest().substr(0, end), detail::kPathSet);
          pointer_ += static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url_.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before "?" or "#" is encoded so that the path cannot lose it when
          // the query or fragment is later removed.
          const std::string_view after = remaining();
          if (after.starts_with('?') || after.starts_with('#')) {
            url_.path += "%20";
          } else {
            url_.path += ' ';
          }
        } else if (c != kEof) {
          detail::percent_encode_append(url_.path, static_cast<char>(c), detail::kC0ControlSet);
        }
        break;

      case State::query:
        if (c == '#') {
          url_.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          // Encode the whole run up to the fragment at once; the encoding is per byte, so this
          // is the standard's buffer-then-encode in one step.
          const std::string_view from_here = rest();
          const std::size_t len = std::min(from_here.find('#'), from_here.size());
          detail::percent_encode_append(*url_.query, from_here.substr(0, len),
                                        special() ? detail::kSpecialQuerySet : detail::kQuerySet);
          pointer_ += static_cast<std::ptrdiff_t>(len) - 1;
        }
        break;

      case State::fragment:
        if (c != kEof) {
          const std::string_view from_here = rest();
          detail::percent_encode_append(*url_.fragment, from_here, detail::kFragmentSet);
          pointer_ += static_cast<std::ptrdiff_t>(from_here.size()) - 1;
        }
        break;
    }
    if (pointer_ >= n) break;
    ++pointer_;
  }
  return UrlBuilder::build(url_);
}

}  // namespace

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  std::string utf8;
  if (!detail::is_valid_utf8(input)) {
    utf8 = detail::to_valid_utf8(input);
    input = utf8;
  }
  std::string cleaned;
  input = clean_input(input, cleaned);
  return BasicParser(input, base).run();
}

}  // namespace dornavik::url
