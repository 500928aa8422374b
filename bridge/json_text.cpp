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

}  // namespace

std::expected<json, std::string> read_json(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  ErrorMessageReader reader;
  json::sax_parse(text, &reader);
  if (reader.message.empty()) reader.message = "invalid JSON";
  return std::unexpected(std::move(reader.message));
}

std::string write_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
  return write_json(json(std::string(text)));
}

}  // namespace dornavik::bridge
