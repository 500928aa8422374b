// Which addresses may leave the program for the system's default handler. The system's handlers
// for other schemes (ms-msdt:, search-ms:, smb:, file:, javascript:, data: and the like) can
// start programs, show forged system windows or send the user's credentials to a remote share,
// so nothing but plain web, mail and telephone addresses is ever handed out.
#pragma once

#include <array>
#include <string_view>

namespace dornavik::shell {

inline constexpr std::array<std::string_view, 4> kHandedOutSchemes = {"http", "https", "mailto",
                                                                      "tel"};

// `scheme` as a parsed URL gives it: lower case, without the colon.
constexpr bool is_handed_out_scheme(std::string_view scheme) {
  for (auto allowed : kHandedOutSchemes) {
    if (scheme == allowed) return true;
  }
  return false;
}

// The schemes a web view shows in itself. A navigation to any other is passed by the engine to
// the system's handler for that scheme, through a prompt of its own: the same handlers as
// above, reached around the opener's list.
inline constexpr std::array<std::string_view, 5> kWebviewOwnSchemes = {"http", "https", "about",
                                                                       "data", "blob"};

constexpr bool is_webview_own_scheme(std::string_view scheme) {
  for (auto own : kWebviewOwnSchemes) {
    if (scheme == own) return true;
  }
  return false;
}

}  // namespace dornavik::shell
