// Adds a test's own certificate to the prefix's trusted roots, so that a file the test signed
// passes WinVerifyTrust as a Microsoft-signed one does on Windows. (The test takes it out again
// by deleting its registry key: Wine's Root collection does not find it to delete.)
//   trust_root.exe <certificate.der>
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<BYTE> read_file(const wchar_t* path) {
  std::vector<BYTE> bytes;
  FILE* in = _wfopen(path, L"rb");
  if (in == nullptr) return bytes;
  BYTE buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::vector<BYTE> der = read_file(argv[1]);
  if (der.empty()) return 3;
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return 4;
  const bool added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                      static_cast<DWORD>(der.size()),
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return added ? 0 : 5;
}
