#include "signature.hpp"

// windows.h first: the others build on its types.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "installer_identity.hpp"
#include "publisher_root.hpp"

namespace dornavik::runtime_setup {

namespace {

// The chain of the certificate that signed the file whose verification `state` holds; null
// when the provider has none, or when the chain has any fault. Windows' WinVerifyTrust fails
// such a file already; Wine's lets a root that is not trusted pass, so the chain is read here
// as well.
const CERT_CHAIN_CONTEXT* signer_chain(HANDLE state) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  if (data == nullptr) return nullptr;
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
  if (signer == nullptr || signer->pChainContext == nullptr) return nullptr;
  const CERT_CHAIN_CONTEXT* chain = signer->pChainContext;
  if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR || chain->cChain == 0 ||
      chain->rgpChain[0]->cElement == 0)
    return nullptr;
  return chain;
}

}  // namespace

Outcome check_runtime_installer(const wchar_t* file) {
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
  Outcome outcome = Outcome::not_trusted;
  if (verified == ERROR_SUCCESS) {
    // The chain belongs to the verification's state: read before that is closed.
    if (const CERT_CHAIN_CONTEXT* chain = signer_chain(trust.hWVTStateData)) {
      outcome = chains_to_publisher_root(chain) ? Outcome::ok : Outcome::wrong_root;
    }
  }
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  if (outcome != Outcome::ok) return outcome;
  // Read only once the signature holds: until then the resource is anyone's word.
  return is_runtime_installer(file) ? Outcome::ok : Outcome::not_runtime_installer;
}

}  // namespace dornavik::runtime_setup
