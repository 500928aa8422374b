#pragma once

#include "outcome.hpp"

namespace dornavik::runtime_setup {

// Whether `file` may run as the WebView2 runtime's installer: its Authenticode signature holds
// (WinVerifyTrust: the image's hash, a chain to a trusted root for code signing), that chain
// ends at the publisher's own root (publisher_root.hpp), and its signed version resource names
// the runtime's installer (installer_identity.hpp). Revocation is not asked for: an offline
// machine, the very one given a standalone runtime installer, could not answer.
Outcome check_runtime_installer(const wchar_t* file);

}  // namespace dornavik::runtime_setup
