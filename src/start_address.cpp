#include "src/start_address.hpp"
#include "config/service_host.hpp"

namespace dornavik::program {

std::string start_address() {
  std::string address = "https://";
  address += config::kServiceHost;
  address += "/app.html";
  return address;
}

}  // namespace dornavik::program
