#pragma once

namespace dornavik::runtime_setup {

// Whether the version resource of `file` names the WebView2 runtime's installer. The resource
// is part of the signed image, so once the signature holds this is the publisher's own word.
bool is_runtime_installer(const wchar_t* file);

}  // namespace dornavik::runtime_setup
