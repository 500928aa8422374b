// A web view port that records every script handed to it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"

namespace dornavik::test_support {

class RecordingWebview : public bridge::WebviewPort {
 public:
  explicit RecordingWebview(std::string label = "main", std::string window = "main")
      : label_(std::move(label)), window_(std::move(window)) {}

  std::string_view window_label() const override { return window_; }
  std::string_view label() const override { return label_; }
  void evaluate_script(std::string script) override {
    std::lock_guard guard(lock_);
    scripts_.push_back(std::move(script));
  }

  std::vector<std::string> scripts() const {
    std::lock_guard guard(lock_);
    return scripts_;
  }

 private:
  std::string label_;
  std::string window_;
  mutable std::mutex lock_;
  std::vector<std::string> scripts_;
};

}  // namespace dornavik::test_support
