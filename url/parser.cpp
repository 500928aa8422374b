// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser), without state
// override (this program never edits a URL in place), as the standard's state machine over the
// input's UTF-8 bytes.
//
// It makes one pass and writes the serialisation (https://url.spec.whatwg.org/#url-serializing)
// as it goes, straight into the Url's href with the offsets of its components: the standard sets
// a URL's components in the order the serialiser writes them, so each component is the tail of
// the href while it is being set, and replacing or shortening it is a truncation. Text is taken
// from the input by view and copied once, into the href.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/scheme.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace dornavik::url {
namespace {

using detail::Classes;
using detail::classes_of;
using detail::is_ascii_alpha;

// The states, named as the standard names them.
enum class State : std::uint8_t {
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

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_percent_2e(std::string_view s) {
  return s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && is_percent_2e(s));
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_percent_2e(s.substr(1))) || (s[3] == '.' && is_percent_2e(s));
    case 6:
      return is_percent_2e(s) && is_percent_2e(s.substr(3));
    default:
      return false;
  }
}

// The path's first segment ("" for an empty path).
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

}  // namespace

class Parser {
 public:
  // `non_ascii`: how many bytes of the input are not ASCII.
  Parser(std::string_view input, const Url* base, std::size_t non_ascii) : in_(input), base_(base) {
    // The href is about as long as the input, plus two bytes for each non-ASCII byte that gets
    // percent-encoded, or as the base when the input is relative to it: one reservation covers
    // nearly every URL. A short one fits in the string's own buffer and needs none.
    const std::size_t expected =
        input.size() + 2 * non_ascii + (base != nullptr ? base->href_.size() : 0);
    if (expected > 8) out().reserve(expected + 16);
  }

  std::expected<Url, ParseError> run();

 private:
  std::string& out() { return url_.href_; }

  // https://url.spec.whatwg.org/#concept-url-scheme: written first, lower-cased, with its ":".
  // `scheme` comes with the ":" that ends it; the href is empty when it is written.
  void set_scheme(std::string_view scheme, bool has_upper_case = true) {
    std::string& href = out();
    href.append(scheme);
    url_.scheme_end_ = scheme.size() - 1;
    if (!has_upper_case) {
      learn_scheme();
      return;
    }
    // Of the scheme's code points only the upper-case letters lack bit 0x20: setting it
    // lower-cases them and leaves the digits, "+", "-", "." and the lower-case letters alone.
    char* const text = href.data();
    for (std::size_t i = 0; i < url_.scheme_end_; ++i) text[i] = static_cast<char>(text[i] | 0x20);
    learn_scheme();
  }
  void learn_scheme() {
    const detail::SpecialScheme* s = detail::find_special_scheme(url_.scheme());
    url_.special_ = s != nullptr;
    default_port_ = s != nullptr ? s->default_port : std::nullopt;
    is_file_ = s == &detail::kSpecialSchemes[detail::kFileScheme];
  }

  // The authority begins: the host is no longer null. Userinfo and host start out empty.
  void begin_authority() {
    out() += "//";
    url_.has_host_ = true;
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ =
        url_.host_begin_ = url_.host_end_ = url_.port_end_ = out().size();
  }
  void end_host() { url_.host_end_ = url_.port_end_ = out().size(); }
  void begin_path() { url_.path_begin_ = out().size(); }

  // Copies from the base: its scheme; its scheme and authority (username, password, host,
  // port); its path; its query. Each copy is a prefix of the base's href, so the offsets carry
  // over unchanged.
  void copy_base_scheme() {
    out().assign(base_->href_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    url_.special_ = base_->special_;
    learn_scheme();
  }
  void copy_base_authority() {
    copy_base_scheme();
    out().append(base_->href_, base_->scheme_end_ + 1, base_->port_end_ - base_->scheme_end_ - 1);
    url_.has_host_ = base_->has_host_;
    url_.username_begin_ = base_->username_begin_;
    url_.username_end_ = base_->username_end_;
    url_.password_begin_ = base_->password_begin_;
    url_.password_end_ = base_->password_end_;
    url_.host_begin_ = base_->host_begin_;
    url_.host_end_ = base_->host_end_;
    url_.port_end_ = base_->port_end_;
    url_.port_ = base_->port_;
    begin_path();
  }
  void copy_base_path() { out() += base_->path(); }
  void copy_base_query() {
    if (!base_->has_query_) return;
    begin_query();
    out() += *base_->query();
  }
  // The base's host, replacing this URL's (which is the href's tail).
  void copy_base_host() {
    out().resize(url_.host_begin_);
    out() += *base_->host();
    end_host();
  }
  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  // A query or fragment begins (empty); a query is dropped.
  void begin_query() {
    url_.has_query_ = true;
    url_.query_begin_ = out().size();
    out() += '?';
  }
  void remove_query() {
    if (!url_.has_query_) return;
    out().resize(url_.query_begin_);
    url_.has_query_ = false;
  }
  void begin_fragment() {
    url_.has_fragment_ = true;
    url_.fragment_begin_ = out().size();
    out() += '#';
  }

  // https://url.spec.whatwg.org/#shorten-a-urls-path
  void shorten_path() {
    std::string& href = out();
    const std::string_view path = std::string_view(href).substr(url_.path_begin_);
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) return;
    // A drive letter is the root of a file path; ".." never climbs above it.
    if (is_file_ && last == 0 && is_normalized_windows_drive_letter(path.substr(1))) return;
    href.resize(url_.path_begin_ + last);
  }

  // The ends of the href: a host-less path that starts with an empty segment gets "/." in front
  // of it, which keeps it from reading back as an authority
  // (https://url.spec.whatwg.org/#concept-url-serializer); absent parts get empty ranges.
  void finish();

  std::string_view in_;
  const Url* base_;
  Url url_;
  std::optional<std::uint16_t> default_port_;
  bool is_file_ = false;
};

std::expected<Url, ParseError> Parser::run() {
  const auto failure = std::unexpected(ParseError::failure);
  const std::size_t n = in_.size();
  const bool has_base = base_ != nullptr;
  // The standard's pointer; `c` is the code point it points at (a byte here, or EOF). A state
  // that "decreases the pointer by 1" goes on with `continue`, so the next state sees the same
  // code point; the others fall through to the step to the next code point.
  std::size_t p = 0;
  // Where the path state's current segment began when an earlier state started it (the file
  // host state's Windows drive letter); npos otherwise.
  std::size_t segment_begin = std::string_view::npos;
  // What the authority state's scan found for the host state: where the authority ends, the
  // first ":" after the userinfo, and whether a bracket makes that ":" uncertain.
  std::size_t authority_end = 0;
  std::size_t host_colon = std::string_view::npos;
  bool host_has_bracket = false;
  State state = State::scheme_start;

  for (;;) {
    const int c = p < n ? static_cast<unsigned char>(in_[p]) : kEof;
    const auto rest = [&] { return in_.substr(p); };
    const bool special = url_.special_;
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::scheme_start:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          state = State::scheme;
          break;
        }
        state = State::no_scheme;
        continue;

      // https://url.spec.whatwg.org/#scheme-state
      case State::scheme: {
        // The scheme is whatever the scheme's code points run to, if a ":" ends the run.
        std::size_t end = p;
        Classes seen = detail::kClasses[static_cast<unsigned char>(in_[0])];
        for (; end < n; ++end) {
          const Classes k = classes_of(static_cast<unsigned char>(in_[end]));
          if ((k & detail::kSchemeCodePoint) == 0) break;
          seen |= k;
        }
        if (end == n || in_[end] != ':') {
          // Not a scheme after all: start over, reading the input as a relative reference.
          state = State::no_scheme;
          p = 0;
          continue;
        }
        set_scheme(in_.substr(0, end + 1), (seen & detail::kUpperAlpha) != 0);
        p = end;
        if (is_file_) {
          state = State::file;
        } else if (url_.special_ && has_base && base_->scheme() == url_.scheme()) {
          // "http:foo" against an http base is relative to it.
          state = State::special_relative_or_authority;
        } else if (url_.special_) {
          state = State::special_authority_slashes;
        } else if (p + 1 < n && in_[p + 1] == '/') {
          state = State::path_or_authority;
          ++p;
        } else {
          url_.opaque_path_ = true;
          begin_path();
          state = State::opaque_path;
        }
        break;
      }

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::no_scheme:
        if (!has_base || (base_->opaque_path_ && c != '#')) return failure;
        if (base_->opaque_path_) {
          // The base's scheme, opaque path and query, and a fragment from here.
          copy_base_scheme();
          begin_path();
          copy_base_path();
          url_.opaque_path_ = true;
          copy_base_query();
          begin_fragment();
          state = State::fragment;
          break;
        }
        state = base_->scheme() == "file" ? State::file : State::relative;
        continue;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::special_relative_or_authority:
        if (c == '/' && p + 1 < n && in_[p + 1] == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
          break;
        }
        state = State::relative;
        continue;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
          break;
        }
        begin_path();
        state = State::path;
        continue;

      // https://url.spec.whatwg.org/#relative-state
      case State::relative:
        if (c == '/' || (base_->special_ && c == '\\')) {
          copy_base_scheme();
          state = State::relative_slash;
          break;
        }
        copy_base_authority();
        copy_base_path();
        if (c == '?') {
          begin_query();
          state = State::query;
          break;
        }
        copy_base_query();
        if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          remove_query();
          shorten_path();
          state = State::path;
          continue;
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_base_authority();
          state = State::path;
          continue;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && p + 1 < n && in_[p + 1] == '/') {
          ++p;
          break;
        }
        continue;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          continue;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::authority: {
        // The authority runs to the first delimiter; only its last "@" ends the userinfo, the
        // earlier ones belong to it (and are encoded as "%40", being in the userinfo set).
        const Classes ends = detail::kSlash | detail::kQuestionMark | detail::kNumberSign |
                             (special ? detail::kBackslash : 0);
        // The same scan notes the first ":" after that "@", and any bracket, for the host state.
        const Classes stops =
            ends | detail::kCommercialAt | detail::kColon | detail::kSquareBracket;
        std::size_t end = p;
        std::size_t at = std::string_view::npos;
        host_colon = std::string_view::npos;
        host_has_bracket = false;
        const auto* const bytes = reinterpret_cast<const unsigned char*>(in_.data());
        for (; (end = detail::skip_plain(bytes, end, n, stops)) < n; ++end) {
          const unsigned char b = bytes[end];
          if ((classes_of(b) & ends) != 0) break;
          if (b == '@') {
            at = end;
            host_colon = std::string_view::npos;
            host_has_bracket = false;
          } else if (b == ':') {
            if (host_colon == std::string_view::npos) host_colon = end;
          } else {
            host_has_bracket = true;
          }
        }
        authority_end = end;
        begin_authority();
        if (at != std::string_view::npos) {
          if (at + 1 == end) return failure;  // "@" and then no host
          const std::string_view userinfo = in_.substr(p, at - p);
          const std::size_t colon = userinfo.find(':');
          std::string& href = out();
          detail::percent_encode_append(href, userinfo.substr(0, colon), detail::kUserinfoSet);
          url_.username_end_ = url_.password_begin_ = url_.password_end_ = href.size();
          if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
            href += ':';
            url_.password_begin_ = href.size();
            detail::percent_encode_append(href, userinfo.substr(colon + 1), detail::kUserinfoSet);
            url_.password_end_ = href.size();
          }
          if (url_.password_end_ != url_.username_begin_) href += '@';
          url_.host_begin_ = url_.host_end_ = url_.port_end_ = href.size();
          p = at + 1;
        }
        state = State::host;
        continue;
      }

      // https://url.spec.whatwg.org/#host-state
      case State::host: {
        // The host runs to the authority's end or to a ":" before it, found by the authority
        // state's scan; a ":" inside "[...]" belongs to an IPv6 address, not to a port.
        std::size_t end = host_colon != std::string_view::npos ? host_colon : authority_end;
        if (host_has_bracket) {
          bool inside_brackets = false;
          for (end = p; end < authority_end; ++end) {
            const char b = in_[end];
            if (b == ':' && !inside_brackets) break;
            if (b == '[') inside_brackets = true;
            if (b == ']') inside_brackets = false;
          }
        }
        const std::string_view buffer = in_.substr(p, end - p);
        const bool port_follows = end < n && in_[end] == ':';
        if (buffer.empty() && (port_follows || special)) return failure;
        if (!detail::parse_host(buffer, !special, out())) return failure;
        end_host();
        p = end;
        if (port_follows) {
          state = State::port;
          break;
        }
        state = State::path_start;
        continue;
      }

      // https://url.spec.whatwg.org/#port-state
      case State::port: {
        std::uint32_t port = 0;
        std::size_t end = p;
        for (; end < n && detail::is_ascii_digit(in_[end]); ++end) {
          port = port * 10 + static_cast<std::uint32_t>(in_[end] - '0');
          if (port > 65535) return failure;
        }
        if (end < n) {
          const char b = in_[end];
          if (b != '/' && b != '?' && b != '#' && !(special && b == '\\')) return failure;
        }
        if (end != p) {
          const auto value = static_cast<std::uint16_t>(port);
          if (default_port_ != value) {
            // Written without allocating: at most five digits.
            char digits[5];
            std::size_t count = 0;
            do {
              digits[4 - count++] = static_cast<char>('0' + port % 10);
              port /= 10;
            } while (port != 0);
            std::string& href = out();
            href += ':';
            href.append(digits + 5 - count, count);
            url_.port_ = value;
            url_.port_end_ = href.size();
          }
        }
        p = end;
        state = State::path_start;
        continue;
      }

      // https://url.spec.whatwg.org/#file-state
      case State::file:
        if (out().empty()) set_scheme("file:");
        begin_authority();  // the host is the empty string
        if (c == '/' || c == '\\') {
          state = State::file_slash;
          break;
        }
        if (base_is_file()) {
          copy_base_host();
          begin_path();
          copy_base_path();
          if (c == '?') {
            begin_query();
            state = State::query;
            break;
          }
          copy_base_query();
          if (c == '#') {
            begin_fragment();
            state = State::fragment;
          } else if (c != kEof) {
            remove_query();
            // A drive letter starts a new absolute path instead of extending the base's.
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              out().resize(url_.path_begin_);
            }
            state = State::path;
            continue;
          }
          break;
        }
        begin_path();
        state = State::path;
        continue;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
          break;
        }
        if (base_is_file()) {
          copy_base_host();
          begin_path();
          // "/foo" against "file:///C:/x" stays on drive C:.
          const std::string_view base_first = first_segment(base_->path());
          if (!starts_with_windows_drive_letter(rest()) &&
              is_normalized_windows_drive_letter(base_first)) {
            out() += '/';
            out() += base_first;
          }
        } else {
          begin_path();
        }
        state = State::path;
        continue;

      // https://url.spec.whatwg.org/#file-host-state
      case State::file_host: {
        std::size_t end = p;
        while (end < n && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' &&
               in_[end] != '#') {
          ++end;
        }
        const std::string_view buffer = in_.substr(p, end - p);
        if (is_windows_drive_letter(buffer)) {
          // "file://C:/x": the drive letter is the path's first segment, not a host; the path
          // state takes it up as its buffer.
          begin_path();
          segment_begin = p;
          p = end;
          state = State::path;
          continue;
        }
        if (!buffer.empty()) {
          if (!detail::parse_host(buffer, false, out())) return failure;
          if (std::string_view(out()).substr(url_.host_begin_) == "localhost") {
            out().resize(url_.host_begin_);
          }
          end_host();
        }
        p = end;
        state = State::path_start;
        continue;
      }

      // https://url.spec.whatwg.org/#path-start-state
      case State::path_start:
        begin_path();
        if (special) {
          state = State::path;
          if (c == '/' || c == '\\') break;
          continue;
        }
        if (c == '?') {
          begin_query();
          state = State::query;
        } else if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c == '/') break;
          continue;
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::path: {
        // Each segment is encoded straight into the href behind its "/"; what was written is
        // the standard's buffer, and a dot segment is taken back out. The segments after a "/"
        // are taken here in turn, as the state would see them one code point at a time.
        const Classes ends = detail::kSlash | detail::kQuestionMark | detail::kNumberSign |
                             (special ? detail::kBackslash : 0);
        std::string& href = out();
        std::size_t from = segment_begin != std::string_view::npos ? segment_begin : p;
        segment_begin = std::string_view::npos;
        int end_c = kEof;
        for (;;) {
          const std::size_t slash_at = href.size();
          const bool path_was_empty = slash_at == url_.path_begin_;
          if (from > 0 && in_[from - 1] == '/') {
            // The "/" before the segment is the input's own: written along with the segment.
            p = from - 1 +
                detail::percent_encode_until(href, in_.substr(from - 1), detail::kPathSet, ends, 1);
          } else {
            href += '/';
            p = from + detail::percent_encode_until(href, in_.substr(from), detail::kPathSet, ends);
          }
          end_c = p < n ? static_cast<unsigned char>(in_[p]) : kEof;
          const bool slash = end_c == '/' || (special && end_c == '\\');
          const std::string_view buffer = std::string_view(href).substr(slash_at + 1);
          if (!buffer.empty() && buffer.size() <= 6 && (buffer[0] == '.' || buffer[0] == '%')) {
            if (is_double_dot_segment(buffer)) {
              href.resize(slash_at);
              shorten_path();
              // "/a/.." keeps a trailing empty segment so the result is "/", not "".
              if (!slash) href += '/';
            } else if (is_single_dot_segment(buffer)) {
              href.resize(slash_at);
              if (!slash) href += '/';
            }
          } else if (is_file_ && path_was_empty && is_windows_drive_letter(buffer)) {
            href[slash_at + 2] = ':';  // "C|" is written "C:"
          }
          if (!slash) break;
          from = p + 1;
        }
        if (end_c == '?') {
          begin_query();
          state = State::query;
        } else if (end_c == '#') {
          begin_fragment();
          state = State::fragment;
        }
        break;
      }

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state (the opaque path state)
      case State::opaque_path:
        if (c == '?') {
          begin_query();
          state = State::query;
        } else if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          std::string& href = out();
          const std::size_t taken = detail::percent_encode_until(
              href, rest(), detail::kC0ControlSet, detail::kQuestionMark | detail::kNumberSign);
          p += taken;
          // A space right before "?" or "#" is encoded so that the path cannot lose it when the
          // query or fragment is later removed.
          if (p < n && in_[p - 1] == ' ') href.replace(href.size() - 1, 1, "%20");
          continue;
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::query:
        if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          p += detail::percent_encode_until(out(), rest(),
                                            special ? detail::kSpecialQuerySet : detail::kQuerySet,
                                            detail::kNumberSign);
          continue;
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::fragment:
        if (c != kEof) {
          detail::percent_encode_append(out(), rest(), detail::kFragmentSet);
          p = n;
        }
        break;
    }
    if (p >= n) break;
    ++p;
  }
  finish();
  return std::move(url_);
}

void Parser::finish() {
  std::string& href = out();
  if (!url_.has_host_) {
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ =
        url_.host_begin_ = url_.host_end_ = url_.port_end_ = url_.scheme_end_ + 1;
    if (!url_.opaque_path_) {
      const std::size_t path_end = url_.has_query_      ? url_.query_begin_
                                   : url_.has_fragment_ ? url_.fragment_begin_
                                                        : href.size();
      const std::string_view path =
          std::string_view(href).substr(url_.path_begin_, path_end - url_.path_begin_);
      if (path.starts_with("//")) {
        href.insert(url_.path_begin_, "/.");
        url_.path_begin_ += 2;
        url_.query_begin_ += 2;
        url_.fragment_begin_ += 2;
      }
    }
  }
  if (!url_.has_fragment_) url_.fragment_begin_ = href.size();
  if (!url_.has_query_) url_.query_begin_ = url_.fragment_begin_;
}

namespace {

// Whether `input` may hold a tab, a newline or a non-ASCII byte, tested eight bytes at a time:
// the common input has none, and then the parser works on a view of it as it is. A word is
// flagged when a byte has its high bit set or lies below U+000E (which the tabs and newlines
// do); what is flagged is looked at exactly by the slow path.
bool needs_clean_up(std::string_view input) {
  constexpr std::uint64_t kBelow = 0x0E0E0E0E0E0E0E0EULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto flagged = [](const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return (((word - kBelow) | word) & kHighs) != 0;
  };
  const std::size_t n = input.size();
  if (n < 8) {
    for (const char c : input) {
      if (static_cast<unsigned char>(c) - 0x0EU >= 0x72U) return true;
    }
    return false;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (flagged(input.data() + i)) return true;
  }
  return flagged(input.data() + n - 8);  // the last eight bytes, overlapping those before
}

// The clean-ups the standard makes before its state machine: the input becomes a string of
// scalar values (https://encoding.spec.whatwg.org/#utf-8-decode-without-bom: each ill-formed
// sequence one U+FFFD), loses leading and trailing C0 controls and spaces, then every tab and
// newline. Returns a view of `input` when nothing inside needs changing, else fills `storage`.
std::string_view clean_input(std::string_view input, std::string& storage, std::size_t& non_ascii) {
  while (!input.empty() && detail::is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && detail::is_c0_control_or_space(input.back())) input.remove_suffix(1);
  if (!needs_clean_up(input)) return input;
  if (!detail::is_valid_utf8(input)) {
    // U+FFFD is no control or space, so trimming before the replacement trims the same bytes.
    storage = detail::to_valid_utf8(input);
    input = storage;
  }
  for (const char c : input) non_ascii += static_cast<unsigned char>(c) >> 7;
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  if (storage.empty()) storage.assign(input);
  std::erase_if(storage, detail::is_ascii_tab_or_newline);
  return storage;
}

}  // namespace

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  std::string storage;
  std::size_t non_ascii = 0;
  input = clean_input(input, storage, non_ascii);
  return Parser(input, base, non_ascii).run();
}

}  // namespace dornavik::url
