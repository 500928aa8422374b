#include "shell/window_events.hpp"

namespace dornavik::shell {

void WindowEvents::observe(Observer observer) {
  std::lock_guard guard(lock_);
  observers_.push_back(std::move(observer));
}

void WindowEvents::emit(std::string_view event, std::string_view window_label) {
  std::vector<Observer> observers;
  {
    std::lock_guard guard(lock_);
    observers = observers_;
  }
  for (const auto& observer : observers) observer(event, window_label);
}

}  // namespace dornavik::shell
