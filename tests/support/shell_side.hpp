// The shell's side of a host test: a host asks its questions, and the test answers navigations
// and new windows itself, as the engine gave them (unparsed); every other question, and what a
// navigation the test lets go still leaves to the policy (a scheme held from the system), is
// answered by the shell's own policy, whose new-window rule is the test's.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "shell/engine_questions.hpp"
#include "shell/policy.hpp"
#include "url/url.hpp"

namespace dornavik::test_support {

using NavigationAnswer = std::function<bool(std::string_view address)>;
using NewWindowAnswerOf =
    std::function<shell::NewWindowAnswer(std::string_view address, const shell::WindowFeatures&)>;

inline std::function<shell::Answer(const shell::Question&)> shell_side(
    NavigationAnswer navigation, NewWindowAnswerOf new_window = {}) {
  shell::PolicyRules rules;
  if (new_window) {
    rules.new_window = [new_window](const url::Url& address, const shell::WindowFeatures& f) {
      return new_window(address.href(), f);
    };
  }
  auto policy = std::make_shared<const shell::Policy>(std::move(rules));
  return [policy, navigation, new_window](const shell::Question& question) {
    if (const auto* asked = std::get_if<shell::question::Navigation>(&question)) {
      if (navigation && !navigation(asked->address)) return shell::Answer::cancel;
    } else if (const auto* opening = std::get_if<shell::question::NewWindow>(&question)) {
      if (!new_window) return shell::Answer::cancel;
      return new_window(opening->address, opening->features) == shell::NewWindowAnswer::allow
                 ? shell::Answer::go_on
                 : shell::Answer::cancel;
    }
    return policy->answer(question);
  };
}

}  // namespace dornavik::test_support
