// The two rules that keep the main window on the service host. They are the program's own; the
// shell only asks them and carries out the answer.
#pragma once

#include <string_view>

#include "shell/opener.hpp"
#include "shell/window_rules.hpp"
#include "url/url.hpp"

namespace dornavik::program {

// true: the window follows the navigation. false: it is cancelled, the window keeps its page,
// and the address goes to the system's default browser instead.
bool decide_navigation(const url::Url& url, std::string_view service_host, shell::Opener& opener);

// No window ever opens. A request the user started, for an http, https, mailto or tel address
// (the service host's own included), goes to the system's default handler; every other request
// is denied with nothing handed out.
shell::NewWindowAnswer decide_new_window(const url::Url& url, const shell::WindowFeatures& features,
                                         shell::Opener& opener);

}  // namespace dornavik::program
