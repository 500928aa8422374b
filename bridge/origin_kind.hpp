// Whether a calling page is the application's own (local) or any other page (remote).
#pragma once

#include <span>
#include <string_view>

#include "config/authority.hpp"
#include "url/url.hpp"

namespace dornavik::bridge {

// The custom protocols the shell registers on every web view; "<name>.localhost" pages are the
// shell's own.
inline constexpr std::string_view kShellProtocols[] = {"velqo", "ipc"};

// Local when the origin is the shell's own content address (http://velqo.localhost, or https
// for an https origin), shares scheme, host and port with a web frontend location, or is a
// registered custom protocol's "<name>.localhost" host under that same scheme; remote otherwise.
config::CallOrigin classify_origin(
    const url::Url& origin, const url::Url& frontend_location,
    std::span<const std::string_view> custom_protocols = kShellProtocols);

}  // namespace dornavik::bridge
