#pragma once

#include "outcome.hpp"

namespace dornavik::runtime_setup {

// The file's Authenticode signature holds (WinVerifyTrust: the image's hash, a chain to a
// trusted root for code signing) and its signer's name is `signer`. Revocation is not asked
// for: an offline machine, the very one given a standalone runtime installer, could not answer.
Outcome check_signer(const wchar_t* file, const wchar_t* signer);

}  // namespace dornavik::runtime_setup
