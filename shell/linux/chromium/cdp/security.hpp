// The Security domain: the certificate errors of a target's loads, put to the shell instead of
// the browser's interstitial. Both commands and the event are marked deprecated by the protocol;
// Chromium 156 still honours them on a page's session, and nothing newer replaces them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::security {

// Required before the override below takes effect: without it the browser shows its own
// interstitial and raises nothing.
Command<void> enable(const SessionId& session);
// Every certificate error of the session's target waits for handle_certificate_error, in place of
// the browser's interstitial (whose "proceed" link would let the user through).
Command<void> set_override_certificate_errors(const SessionId& session, bool override_errors);

enum class CertificateErrorAction { proceed, cancel };
Command<void> handle_certificate_error(const SessionId& session, std::int64_t event_id,
                                       CertificateErrorAction action);

// A load of the target met a certificate the browser does not trust; it waits for the answer.
struct CertificateError {
  static constexpr std::string_view kMethod = "Security.certificateError";
  static Result<CertificateError> read(const nlohmann::json& params);
  std::int64_t event_id = 0;
  std::string error_type;
  std::string request_url;
  bool operator==(const CertificateError&) const = default;
};

}  // namespace dornavik::shell::chromium::cdp::security
