// Script texts that hand an answer to a page callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dornavik::bridge {

// JSON texts longer than this that start an object or array go through JSON.parse: the page's
// engine parses a string literal faster than an object literal of the same size.
inline constexpr std::size_t kJsonParseWrapThreshold = 10240;
// Engines cap strings at about 2^30 characters; a wrapped literal that long could not be built.
inline constexpr std::size_t kJsonParseWrapLimit = (std::size_t{1} << 30) - 2;

// "window.__VELQO_INTERNALS__.runCallback(" + id + ", " + argument + ")"
std::string run_callback_script(std::uint32_t callback, std::string_view argument);

// The call for a JSON text answer, wrapped in JSON.parse('...') when large (see above) unless
// the wrapped form would reach `wrap_limit` characters.
std::string answer_script(std::uint32_t callback, std::string_view json_text,
                          std::size_t wrap_limit = kJsonParseWrapLimit);

// "[1,2,3]"
std::string bytes_as_json_array(std::span<const std::uint8_t> bytes);

}  // namespace dornavik::bridge
