#include "shell/linux/chromium/message_json.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dornavik::shell::chromium {

namespace {

using nlohmann::json;

// A string of the text taken out, and its place among all strings (keys and values) in order.
struct Lifted {
  std::size_t ordinal;
  std::string_view content;
};

// Builds the value as nlohmann's own reader does, putting each lifted string back at its place.
// The parser reports keys and string values in the order they stand in the text, so counting
// them finds the place; no content of the message can be taken for a lifted one.
class LiftingReader {
 public:
  using DomReader = nlohmann::detail::json_sax_dom_parser<json>;
  using string_t = json::string_t;

  LiftingReader(json& result, const std::vector<Lifted>& lifted)
      : dom_(result, false), lifted_(lifted) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(string_t& value) { return dom_.string(restore(value)); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) { return dom_.start_object(size); }
  bool key(string_t& value) { return dom_.key(restore(value)); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t size) { return dom_.start_array(size); }
  bool end_array() { return dom_.end_array(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    return dom_.parse_error(position, token, error);
  }
  bool is_errored() const { return dom_.is_errored(); }

 private:
  string_t& restore(string_t& value) {
    std::size_t ordinal = seen_++;
    if (next_ < lifted_.size() && lifted_[next_].ordinal == ordinal) {
      value.assign(lifted_[next_].content);
      ++next_;
    }
    return value;
  }

  DomReader dom_;
  const std::vector<Lifted>& lifted_;
  std::size_t seen_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

json parse_message(std::string_view text, std::size_t lift_from) {
  if (text.size() < lift_from) return json::parse(text, nullptr, false);

  // Outside strings a JSON text has no quote, so each quote that is not inside a string opens
  // one; inside, a quote ends it unless a backslash escapes it.
  std::string rest;
  std::vector<Lifted> lifted;
  std::size_t copied = 0;
  std::size_t ordinal = 0;
  for (std::size_t open = text.find('"'); open != std::string_view::npos;
       open = text.find('"', copied), ++ordinal) {
    std::size_t at = open + 1;
    bool plain = true;
    for (; at < text.size(); ++at) {
      auto c = static_cast<unsigned char>(text[at]);
      if (c == '"') break;
      if (c == '\\') {
        plain = false;
        ++at;
      } else if (c < 0x20 || c > 0x7e) {
        plain = false;
      }
    }
    // Unterminated: the lexer says what is wrong with it.
    if (at >= text.size()) return json::parse(text, nullptr, false);
    std::size_t length = at - open - 1;
    if (plain && length >= lift_from) {
      if (rest.empty()) rest.reserve(text.size() / 4);
      rest.append(text.substr(copied, open - copied)).append("\"\"");
      lifted.push_back({ordinal, text.substr(open + 1, length)});
    } else {
      rest.append(text.substr(copied, at + 1 - copied));
    }
    copied = at + 1;
  }
  if (lifted.empty()) return json::parse(text, nullptr, false);
  rest.append(text.substr(copied));

  json result;
  LiftingReader reader(result, lifted);
  if (!json::sax_parse(rest, &reader) || reader.is_errored()) {
    return json(json::value_t::discarded);
  }
  return result;
}

}  // namespace dornavik::shell::chromium
