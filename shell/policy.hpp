// The one place that reads an address an engine hands over and decides what becomes of it. Every
// host asks it the same typed questions (shell/engine_questions.hpp) and applies its answers, so
// both hosts decide alike and none parses or keeps a copy of the service host.
//
// The answers, question by question:
//
//   question            answer
//   Navigation          the program's navigation rule, then every plugin's hook; an address of
//                       the web's schemes that does not parse is cancelled (the engine would
//                       repair and load it, leaving the service host unasked); one the engine
//                       would hand to the system, where no launch question follows, is
//                       cancelled and put to the new-window rule
//   FrameNavigation     kept when the web view shows the scheme itself (http, https, about, data,
//                       blob); otherwise cancelled and put to the new-window rule
//   SchemeLaunch        cancelled; put to the new-window rule, which alone may hand it out
//   SpeculativeLoad     cancelled, whatever the address, and nothing handed out (below)
//   NewWindow           the program's new-window rule; an address that does not parse: cancel
//   CertificateError    cancel: no page of an untrusted certificate is shown, and no way through
//   Download            the runtime's default
//   PermissionRequest   the runtime's default (camera, microphone, location, notifications,
//                       clipboard, any other)
//   Authentication      the runtime's default (HTTP authentication and client certificates)
//
// Speculative loads: keeping the service host's own prefetches would make a hinted next page
// quicker, but only where the engine lets the shell see each one. Chromium on Linux fetches
// speculation rules' documents through a network context of its own that the DevTools
// interception never sees, so there preloading is off altogether and nothing is fetched ahead;
// failing every one that is seen gives the same to the user on both hosts: every document the
// window shows was asked for, and passed the navigation rule, as the user went to it. The cost
// is one round trip on a link the service hinted at.
#pragma once

#include <utility>

#include "shell/engine_questions.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell {

struct PolicyRules {
  // The program's own rules; absent ones leave the navigation to go on and the window to open.
  NavigationRule navigation;
  NewWindowRule new_window;
  // Asked after the navigation rule has let a navigation go on; false cancels it.
  NavigationRule navigation_hooks;
};

class Policy {
 public:
  explicit Policy(PolicyRules rules) : rules_(std::move(rules)) {}

  // On the loop thread, as the rules it asks are.
  Answer answer(const Question& question) const;

 private:
  Answer on(const question::Navigation& asked) const;
  Answer on(const question::FrameNavigation& asked) const;
  Answer on(const question::SchemeLaunch& asked) const;
  // The navigation rule is not asked: it hands what it refuses to the system, which a page merely
  // hinting at an address must never reach.
  Answer on(const question::SpeculativeLoad&) const { return Answer::cancel; }
  Answer on(const question::NewWindow& asked) const;
  Answer on(const question::CertificateError&) const { return Answer::cancel; }
  Answer on(const question::Download&) const { return Answer::runtime_default; }
  Answer on(const question::PermissionRequest&) const { return Answer::runtime_default; }
  Answer on(const question::Authentication&) const { return Answer::runtime_default; }
  // An address the engine would give the system: the new-window rule decides whether the opener
  // gets it; nothing opens in the program either way.
  void put_to_new_window_rule(const url::Url& address, bool user_gesture) const;

  PolicyRules rules_;
};

}  // namespace dornavik::shell
