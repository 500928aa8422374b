#pragma once

// windows.h first: wincrypt.h builds on its types.
#include <windows.h>

#include <wincrypt.h>

namespace dornavik::runtime_setup {

// Whether the signer's chain ends at the root of the runtime's publisher. The shipped helper
// links microsoft_root.cpp (Microsoft's own roots); only the tests' build of the helper links
// an implementation with a root of their own, so no switch of the shipped one reaches it.
bool chains_to_publisher_root(const CERT_CHAIN_CONTEXT* chain);

}  // namespace dornavik::runtime_setup
