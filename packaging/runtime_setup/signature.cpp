#include "signature.hpp"

// windows.h first: the others build on its types.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

namespace dornavik::runtime_setup {

namespace {

// The simple name (the subject's common name) of the certificate that signed the file whose
// verification `state` holds; empty when the provider has none, or when the signer's chain has
// any fault. Windows' WinVerifyTrust fails such a file already; Wine's lets a root that is not
// trusted pass, so the chain is read here as well.
std::wstring signer_name(HANDLE state) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  if (data == nullptr) return {};
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
  if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return {};
  if (signer->pChainContext == nullptr ||
      signer->pChainContext->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR)
    return {};
  const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
  if (certificate == nullptr) return {};
  wchar_t name[256] = {};
  const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                          name, sizeof name / sizeof name[0]);
  return length > 1 ? std::wstring(name, length - 1) : std::wstring();
}

}  // namespace

Outcome check_signer(const wchar_t* file, const wchar_t* signer) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file;
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG verified = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  const std::wstring name = verified == ERROR_SUCCESS ? signer_name(trust.hWVTStateData) : L"";
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  if (verified != ERROR_SUCCESS || name.empty()) return Outcome::not_trusted;
  return name == signer ? Outcome::ok : Outcome::wrong_signer;
}

}  // namespace dornavik::runtime_setup
