#include "publisher_root.hpp"

namespace dornavik::runtime_setup {

// Microsoft's own chain policy: the chain's root must carry one of Microsoft's root keys. A
// "Microsoft Corporation" certificate under any other root the machine trusts fails it.
bool chains_to_publisher_root(const CERT_CHAIN_CONTEXT* chain) {
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, chain, &para, &status))
    return false;
  return status.dwError == 0;
}

}  // namespace dornavik::runtime_setup
