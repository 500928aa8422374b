// Media types (Content-Type values) parsed by the steps of the WHATWG MIME Sniffing Standard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dornavik::bridge {

struct MediaType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  // "type/subtype": what the endpoint matches on; parameters such as charset do not change
  // how a body is read here.
  std::string essence() const { return type + "/" + subtype; }
};

std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace dornavik::bridge
