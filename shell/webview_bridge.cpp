#include "shell/webview_bridge.hpp"

#include <memory>
#include <utility>

#include "bridge/scripts.hpp"
#include "shell/app_state.hpp"
#include "shell/profile_folder.hpp"

namespace dornavik::shell {

namespace {

using detail::AppState;

std::shared_ptr<bridge::WebviewPort> find_webview(AppState& state, std::string_view label) {
  auto window = state.windows.find(label);
  return window ? window->webview() : nullptr;
}

// The profile folder of a new web view; absent when the system names no data folder.
std::expected<std::optional<std::filesystem::path>, Error> profile_folder(
    const AppState& state, const WindowBuilder::Settings& settings) {
  std::optional<std::filesystem::path> folder = settings.data_directory;
  if (!folder) {
    folder = application_data_folder(state.host->local_data_folder(),
                                     state.context.config.identity.identifier);
  }
  if (!folder) return std::optional<std::filesystem::path>();
  auto prepared = prepare_profile_folder(*folder);
  if (!prepared) return std::unexpected(prepared.error());
  return std::optional<std::filesystem::path>(*prepared);
}

WebviewHandlers handlers_for(const std::shared_ptr<AppState>& shared,
                             const WindowBuilder::Settings& settings) {
  // The web view holds its handlers, and the application holds the web view.
  std::weak_ptr<AppState> weak = shared;
  std::string label = settings.label;
  WebviewHandlers handlers;

  handlers.ipc_request = [weak, label](bridge::HttpRequest request, IpcReply reply) {
    auto state = weak.lock();
    if (!state) return;
    auto webview = find_webview(*state, label);
    state->protocol->handle(std::move(request), webview.get(), std::move(reply));
  };

  handlers.web_message = [weak, label](std::string text, std::string document_url) {
    auto state = weak.lock();
    if (!state) return;
    state->messages->handle(text, document_url, find_webview(*state, label));
  };

  handlers.navigation = [weak, rule = settings.navigation_rule](std::string_view address) {
    auto parsed = url::parse(address);
    // A web address that cannot be parsed is cancelled (the web view would repair and load it,
    // and so leave the service host unasked); other schemes are the web view's to handle.
    if (!parsed) return !names_web_scheme(address);
    if (rule && !rule(*parsed)) return false;
    auto state = weak.lock();
    if (!state) return true;
    for (const auto& plugin : state->plugins) {
      if (!plugin->on_navigation(*parsed)) return false;
    }
    return true;
  };

  handlers.new_window = [rule = settings.new_window_rule](std::string_view address,
                                                          const WindowFeatures& features) {
    auto parsed = url::parse(address);
    // No rule is asked about an address it could not be given.
    if (!parsed) return NewWindowAnswer::deny;
    return rule ? rule(*parsed, features) : NewWindowAnswer::allow;
  };

  handlers.closed = [weak, label] {
    auto state = weak.lock();
    if (!state) return;
    state->events.emit(window_event::kDestroyed, label);
    if (state->windows.remove(label)) state->loop.quit(0);
  };
  return handlers;
}

}  // namespace

std::vector<std::string> webview_scripts(const AppState& state,
                                         const WindowBuilder::Settings& settings) {
  const auto& config = state.context.config;
  auto scripts = bridge::initialization_scripts(bridge::ScriptInputs{
      .window_label = settings.label,
      .webview_label = settings.label,
      .freeze_prototype = config.app.freeze_prototype,
      .inject_link_click_script = config.inject_link_click_script,
      .custom_protocol_scheme = "http",
      .transport_script = state.transport_script,
  });
  for (const auto& plugin : state.plugins) {
    if (auto script = plugin->initialization_script()) {
      scripts.push_back("(function () { " + *script + " })();");
    }
  }
  for (const auto& script : settings.initialization_scripts) scripts.push_back(script);
  scripts.emplace_back(bridge::ipc_object_script());
  return scripts;
}

std::expected<void, Error> build_window(AppState& state, WindowBuilder::Settings settings) {
  if (auto reserved = state.windows.reserve(settings.label); !reserved) return reserved;
  auto release = [&] { state.windows.release(settings.label); };

  auto folder = profile_folder(state, settings);
  if (!folder) {
    release();
    return std::unexpected(folder.error());
  }

  WebviewSpec spec;
  spec.label = settings.label;
  spec.title = settings.title;
  spec.width = settings.width;
  spec.height = settings.height;
  spec.min_size = settings.min_size;
  spec.start_address = std::string(settings.start.href());
  spec.data_folder = *folder;
  spec.scripts = webview_scripts(state, settings);
  spec.additional_browser_arguments = std::string(kDefaultBrowserArguments);

  // The state is shared by every handle; find the owner through a handle's state.
  auto shared = state.self.lock();
  auto window = state.host->create_window(std::move(spec), handlers_for(shared, settings));
  if (!window) {
    release();
    return std::unexpected(window.error());
  }
  state.windows.insert(*window);
  state.events.emit(window_event::kWindowCreated, settings.label);
  state.events.emit(window_event::kWebviewCreated, settings.label);
  return {};
}

}  // namespace dornavik::shell
