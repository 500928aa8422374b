#include "bridge/json_text.hpp"

namespace dornavik::bridge {
namespace {

using json = nlohmann::json;

// A SAX consumer that keeps nothing but the parse error's message. Used only once a text is
// known to be invalid, so the common path builds the value in one pass.
struct ErrorMessageReader : nlohmann::json_sax<json> {
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    message = error.what();
    return false;
  }
};

// The deepest nesting of arrays and objects, counted outside strings; stops counting once past
// the limit. Malformed text is the parser's to report.
bool deeper_than_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonDepthLimit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Cut at a character boundary, so the message stays valid UTF-8.
void clip(std::string& message) {
  if (message.size() <= kJsonErrorLimit) return;
  std::size_t end = kJsonErrorLimit;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  message.resize(end);
  message += "...";
}

}  // namespace

std::expected<json, std::string> read_json(std::string_view text) {
  static_assert(kJsonTooDeep == "JSON nested deeper than 128 levels" && kJsonDepthLimit == 128);
  if (deeper_than_limit(text)) return std::unexpected(std::string(kJsonTooDeep));
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  ErrorMessageReader reader;
  json::sax_parse(text, &reader);
  if (reader.message.empty()) reader.message = "invalid JSON";
  clip(reader.message);
  return std::unexpected(std::move(reader.message));
}

std::string write_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
  return write_json(json(std::string(text)));
}

}  // namespace dornavik::bridge
