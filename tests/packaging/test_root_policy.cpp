// The tests' stand-in for Microsoft's roots: the chain must end at the certificate made for the
// test build (DORNAVIK_TEST_ROOT_DER, its bytes compiled in), compared by its key as Windows'
// own policy for Microsoft's roots compares theirs. Linked only into the tests' helper.
#include "publisher_root.hpp"

namespace dornavik::runtime_setup {

namespace {

constexpr BYTE kTestRoot[] = {
#include "test_root.inc"
};

}  // namespace

bool chains_to_publisher_root(const CERT_CHAIN_CONTEXT* chain) {
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  const CERT_CONTEXT* test_root =
      CertCreateCertificateContext(X509_ASN_ENCODING, kTestRoot, sizeof kTestRoot);
  if (test_root == nullptr) return false;
  const bool same =
      CertComparePublicKeyInfo(X509_ASN_ENCODING, &root->pCertInfo->SubjectPublicKeyInfo,
                               &test_root->pCertInfo->SubjectPublicKeyInfo) != FALSE;
  CertFreeCertificateContext(test_root);
  return same;
}

}  // namespace dornavik::runtime_setup
