// What every host does to the scripts it adds at document creation.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::shell {

// Both engines run document-creation scripts in every frame; this keeps one to the top-level
// document. The block keeps the script's own statements as they were (no function scope).
std::string top_level_only(std::string_view script);

}  // namespace dornavik::shell
