#include "shell/linux/chromium/cdp/security.hpp"

#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::security {

using nlohmann::json;

Command<void> enable(const SessionId& session) {
  return {"Security.enable", json::object(), session, nothing_to_read};
}

Command<void> set_override_certificate_errors(const SessionId& session, bool override_errors) {
  return {"Security.setOverrideCertificateErrors", json{{"override", override_errors}}, session,
          nothing_to_read};
}

Command<void> handle_certificate_error(const SessionId& session, std::int64_t event_id,
                                       CertificateErrorAction action) {
  return {"Security.handleCertificateError",
          json{{"eventId", event_id},
               {"action", action == CertificateErrorAction::proceed ? "continue" : "cancel"}},
          session, nothing_to_read};
}

Result<CertificateError> CertificateError::read(const json& params) {
  // Without its id the error cannot be answered, and it would wait unanswered.
  auto id = integer_member(params, "eventId");
  if (!id) return std::unexpected(CdpError{"the certificate error has no eventId"});
  return CertificateError{.event_id = *id,
                          .error_type = string_member(params, "errorType"),
                          .request_url = string_member(params, "requestURL")};
}

}  // namespace dornavik::shell::chromium::cdp::security
