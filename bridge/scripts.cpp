#include "bridge/scripts.hpp"

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge_script_texts.hpp"

namespace dornavik::bridge {
namespace {

// Left out of the scripts, because this program can never reach them: branches for other
// operating systems (the scripts always present a Windows web view, which routes custom
// protocols through http://<name>.localhost and lets every command carry a body), the
// dispatcher's answers to bridge patterns other than brownfield (the pattern is fixed and frozen
// before any page script runs), and a queue for invokes made before the dispatcher exists (the
// core bundle defines the dispatcher before invoke).
constexpr std::string_view kFreezePrototype = "Object.freeze(Object.prototype)";
constexpr std::string_view kPlaceholderPrefix = "__DORNAVIK_";

struct Fill {
  std::string_view placeholder;
  std::string_view text;
};

// A value as a JavaScript literal. Labels may come from anywhere, so invalid UTF-8 becomes
// U+FFFD instead of failing the whole composition.
std::string literal(std::string_view value) {
  return nlohmann::json(std::string(value))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_placeholder_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces the placeholders of a template in one pass, so that inserted text is never searched
// again: a label that happens to spell a placeholder name stays as the label.
std::string fill(std::string_view text, std::initializer_list<Fill> fills) {
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find(kPlaceholderPrefix, pos);
    if (start == std::string_view::npos) {
      break;
    }
    std::size_t end = start + kPlaceholderPrefix.size();
    while (end < text.size() && is_placeholder_char(text[end])) {
      ++end;
    }
    const std::string_view name = text.substr(start, end - start);
    out.append(text.substr(pos, start - pos));
    const Fill* match = nullptr;
    for (const Fill& f : fills) {
      if (f.placeholder == name) {
        match = &f;
      }
    }
    out.append(match != nullptr ? match->text : name);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string plugin_script(std::string_view script) {
  std::string out = "(function () { ";
  out.append(script);
  out.append(" })();");
  return out;
}

std::string transport_script(std::string_view invoke_key) {
  return fill(js::transport, {
                                 {"__DORNAVIK_INVOKE_KEY__", literal(invoke_key)},
                                 {"__DORNAVIK_PAYLOAD_ENCODER__", js::payload_encoder},
                             });
}

std::vector<std::string> initialization_scripts(const ScriptInputs& inputs) {
  const std::string listeners_object = literal(kListenersObjectName);

  const std::string core =
      fill(js::core, {
                         {"__DORNAVIK_PROTOCOL_SCHEME__", literal(inputs.custom_protocol_scheme)},
                     });
  const std::string event_init =
      fill(js::event_init, {
                               {"__DORNAVIK_LISTENERS_OBJECT__", listeners_object},
                               {"__DORNAVIK_LISTENERS_FUNCTION__", literal(kListenersFunctionName)},
                           });

  std::vector<std::string> scripts;
  scripts.emplace_back(js::first);
  scripts.emplace_back(inputs.transport_script);
  scripts.push_back(
      fill(js::metadata, {
                             {"__DORNAVIK_WINDOW_LABEL__", literal(inputs.window_label)},
                             {"__DORNAVIK_WEBVIEW_LABEL__", literal(inputs.webview_label)},
                         }));
  scripts.push_back(
      fill(js::core_bundle, {
                                {"__DORNAVIK_FREEZE_PROTOTYPE__",
                                 inputs.freeze_prototype ? kFreezePrototype : std::string_view{}},
                                {"__DORNAVIK_PATTERN__", js::pattern},
                                {"__DORNAVIK_PATTERN_DISPATCHER__", js::pattern_dispatcher},
                                {"__DORNAVIK_CORE__", core},
                                {"__DORNAVIK_EVENT_INIT__", event_init},
                            }));
  // Plugin scripts, in the order the plugins are registered: the opener comes first.
  if (inputs.inject_link_click_script) {
    scripts.push_back(plugin_script(js::link_click));
  }
  scripts.push_back(plugin_script(js::path));
  scripts.push_back(
      plugin_script(fill(js::event_plugin, {{"__DORNAVIK_LISTENERS_OBJECT__", listeners_object}})));
  scripts.push_back(plugin_script(js::drag_region));
  return scripts;
}

std::string_view ipc_object_script() {
  return js::ipc_object;
}

std::string_view ipc_by_messages_script() {
  return js::ipc_by_messages;
}

}  // namespace dornavik::bridge
