#include "shell/build_window.hpp"

#include <memory>
#include <utility>

#include "bridge/bridge.hpp"
#include "shell/app_state.hpp"
#include "shell/policy.hpp"
#include "shell/profile_folder.hpp"

namespace dornavik::shell {

namespace {

using detail::AppState;

// The profile folder of a new web view; absent when the system names no data folder.
std::expected<std::optional<FolderPath>, Error> profile_folder(const AppState& state,
                                                               const WindowSettings& settings) {
  std::optional<FolderPath> folder = settings.data_folder;
  if (!folder) {
    folder = application_data_folder(state.platform->local_data_folder(),
                                     state.context.config.identity.identifier);
  }
  if (!folder) return std::optional<FolderPath>();
  auto prepared = state.platform->prepare_profile_folder(*folder);
  if (!prepared) return std::unexpected(prepared.error());
  return std::optional<FolderPath>(*prepared);
}

WebviewHandlers handlers_for(const std::shared_ptr<AppState>& shared, const std::string& label,
                             WindowRequest& window) {
  // The web view holds its handlers, and the application holds the web view.
  std::weak_ptr<AppState> weak = shared;
  WebviewHandlers handlers;

  handlers.ipc_request = [weak](std::shared_ptr<bridge::WebviewPort> caller,
                                bridge::HttpRequest request, IpcReply reply) {
    auto state = weak.lock();
    if (!state) return;
    state->bridge->protocol().handle(std::move(request), caller.get(), std::move(reply));
  };

  handlers.web_message = [weak](std::shared_ptr<bridge::WebviewPort> caller, std::string text,
                                std::string document_url) {
    auto state = weak.lock();
    if (!state) return;
    state->bridge->messages().handle(text, document_url, std::move(caller));
  };

  PolicyRules rules{
      .navigation = std::move(window.navigation),
      .new_window = std::move(window.new_window),
      .navigation_hooks =
          [weak](const url::Url& address) {
            auto state = weak.lock();
            if (!state) return true;
            for (const auto& plugin : state->plugins) {
              if (!plugin->on_navigation(address)) return false;
            }
            return true;
          },
  };
  handlers.ask = [policy = std::make_shared<const Policy>(std::move(rules))](
                     const Question& question) { return policy->answer(question); };

  handlers.closed = [weak, label] {
    auto state = weak.lock();
    if (!state) return;
    state->events.emit(window_event::kDestroyed, label);
    if (state->windows.remove(label)) state->loop->quit(0);
  };
  return handlers;
}

}  // namespace

std::vector<std::string> webview_scripts(const AppState& state, const std::string& label,
                                         const std::vector<std::string>& own_scripts) {
  const auto& config = state.context.config;
  bridge::WebviewScriptInputs inputs{
      .label = label,
      .freeze_prototype = config.app.freeze_prototype,
      .inject_link_click_script = config.inject_link_click_script,
      .plugin_scripts = {},
      .own_scripts = own_scripts,
  };
  for (const auto& plugin : state.plugins) {
    if (auto script = plugin->initialization_script()) inputs.plugin_scripts.push_back(*script);
  }
  return state.bridge->webview_scripts(inputs);
}

std::expected<void, Error> build_window(AppState& state, WindowRequest request) {
  WindowSettings& settings = request.settings;
  if (auto reserved = state.windows.reserve(settings.label); !reserved) return reserved;
  auto release = [&] { state.windows.release(settings.label); };

  // Before the profile folder: a machine without the runtime gets its report and no empty
  // folder, and a folder that cannot be made never hides the missing runtime.
  if (!state.platform->check_webview_runtime().found) {
    release();
    state.platform->report_missing_runtime();
    return std::unexpected(Error{std::string(kRuntimeMissingError)});
  }

  auto folder = profile_folder(state, settings);
  if (!folder) {
    release();
    return std::unexpected(folder.error());
  }
  settings.data_folder = *folder;
  settings.scripts = webview_scripts(state, settings.label, settings.scripts);
  if (!settings.icon) settings.icon = state.context.default_window_icon;

  // The state is shared by every handle; find the owner through a handle's state.
  auto shared = state.self.lock();
  std::string label = settings.label;
  auto handlers = handlers_for(shared, label, request);
  auto window = state.host->create_window(std::move(settings), std::move(handlers));
  if (!window) {
    state.windows.release(label);
    return std::unexpected(window.error());
  }
  state.windows.insert(*window);
  state.events.emit(window_event::kWindowCreated, label);
  state.events.emit(window_event::kWebviewCreated, label);
  return {};
}

}  // namespace dornavik::shell
