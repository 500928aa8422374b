// Where the main window starts: the service's own page, loaded from the web.
#pragma once

#include <string>

namespace dornavik::program {

// "https://" + the service host + "/app.html".
std::string start_address();

}  // namespace dornavik::program
