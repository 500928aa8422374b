// The per-process secret that ties page calls to the scripts this shell injected.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/random_fill.hpp"

namespace dornavik::bridge {

// Proof that a call presented the process's invoke key. Only InvokeKey::check makes one, so the
// dispatcher, which takes it, cannot be reached by a call that skipped the check at its door.
class KeyChecked {
 private:
  friend class InvokeKey;
  KeyChecked() = default;
};

// 16 random bytes, Z85-encoded (20 characters). The text goes into the injected transport script
// and nowhere else: this type has no stream operator and no error text ever carries it.
class InvokeKey {
 public:
  static constexpr std::size_t kRandomBytes = 16;
  static constexpr std::size_t kTextLength = 20;

  // Draws the bytes from `read`, the platform's cryptographic source. An error here must stop
  // start-up.
  static std::expected<InvokeKey, RandomError> generate(const RandomRead& read);
  static InvokeKey from_bytes(const std::array<std::uint8_t, kRandomBytes>& bytes);

  // For inserting into the transport script.
  std::string_view text() const { return text_; }

  // Compares in time independent of where the texts differ, so a page cannot find the key one
  // character at a time by measuring answers.
  bool matches(std::string_view candidate) const;
  // The same comparison, with the proof the dispatcher asks for.
  std::optional<KeyChecked> check(std::string_view candidate) const {
    if (!matches(candidate)) return std::nullopt;
    return KeyChecked{};
  }

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Constant-time for equal lengths; the lengths themselves are not secret.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace dornavik::bridge
