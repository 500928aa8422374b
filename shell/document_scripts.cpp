#include "shell/document_scripts.hpp"

namespace dornavik::shell {

std::string top_level_only(std::string_view script) {
  std::string text = "if (window === window.top) {\n";
  text += script;
  text += "\n}\n";
  return text;
}

}  // namespace dornavik::shell
