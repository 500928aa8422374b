// What a web view's engine asks of the shell, one typed question per kind of event, and the one
// answer it gets back. A host turns each engine event into one of these, as the engine gave it
// (addresses as the engine's text, unparsed), and applies the answer; what the answer is comes
// from the shell's policy (shell/policy.hpp), never from the host.
#pragma once

#include <string_view>
#include <variant>

#include "shell/window_rules.hpp"

namespace dornavik::shell {

namespace question {

// The top-level document is about to go to `address`.
struct Navigation {
  std::string_view address;
  bool user_gesture = false;
  // The engine reports a hand-over to the system's handler for a scheme as a launch question of
  // its own (SchemeLaunch); without that, this navigation is the last chance to hold it.
  bool launches_asked_apart = false;
};

// A frame of the page is about to go to `address`. A host asks this only where the engine would
// otherwise hand a scheme the web view does not show itself to the system unasked.
struct FrameNavigation {
  std::string_view address;
  bool user_gesture = false;
};

// The engine is about to hand `address` to the system's handler for its scheme.
struct SchemeLaunch {
  std::string_view address;
  bool user_gesture = false;
};

// The engine fetches a document ahead of any navigation (prefetch, prerender).
struct SpeculativeLoad {
  std::string_view address;
};

// The page or its user asks for a window of its own.
struct NewWindow {
  std::string_view address;
  WindowFeatures features;
};

// A page or a resource of the window came with a server certificate the engine does not trust.
struct CertificateError {
  std::string_view address;
};

// A response of the page would be saved as a file.
struct Download {
  std::string_view address;
};

enum class Permission {
  camera,
  microphone,
  location,
  notifications,
  clipboard,
  other,
};

// The page asks for one of the user's permissions.
struct PermissionRequest {
  std::string_view origin;
  Permission permission = Permission::other;
};

enum class Credentials {
  http_authentication,  // the server asked for a user name and password
  client_certificate,   // the server asked for a certificate of the user's
};

// A server asks the user to prove who they are.
struct Authentication {
  std::string_view address;
  Credentials credentials = Credentials::http_authentication;
};

}  // namespace question

using Question =
    std::variant<question::Navigation, question::FrameNavigation, question::SchemeLaunch,
                 question::SpeculativeLoad, question::NewWindow, question::CertificateError,
                 question::Download, question::PermissionRequest, question::Authentication>;

enum class Answer {
  go_on,            // the engine does what was asked: loads it, opens its own window, ...
  cancel,           // stopped, with no way through: nothing loads, opens or is handed out
  runtime_default,  // the program leaves it to the engine and the engine's own user interface
};

}  // namespace dornavik::shell
