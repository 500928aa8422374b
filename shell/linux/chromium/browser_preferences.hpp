// The browser's own preferences that no command-line switch reaches, set in its profile before it
// starts.
//
// Speculative loading is one: Chromium fetches a document that a page's speculation rules name
// (prefetch, prerender) through its own network context, which the DevTools interception never
// sees, and serves a click from that copy without the request the navigation rule decides on. No
// feature switch of the installed browser stops it; its "preload pages" setting does.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/error.hpp"

namespace dornavik::shell::chromium {

// The profile's preferences file, under the browser's user-data folder.
std::filesystem::path preferences_file(const std::filesystem::path& user_data_folder);

// Switches off preloading (`net.network_prediction_options`: 2, never) in `text`, a preferences
// file's contents, keeping the rest; a file that is not a JSON object is replaced.
std::string without_preloading(const std::string& text);

// Writes the setting into the profile's preferences file (created with its folder when missing),
// through a file moved into place, so that a browser never reads half of it.
std::expected<void, Error> switch_off_preloading(const std::filesystem::path& user_data_folder);

}  // namespace dornavik::shell::chromium
