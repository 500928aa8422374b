#include "shell/win32/message_loop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "tests/shell/event_loop_cases.hpp"

namespace dornavik::shell::win32 {
namespace {

// The loop as the shared cases make one: created on the thread that will run it, the only way a
// message loop exists.
class CreatedMessageLoop final : public EventLoop {
 public:
  CreatedMessageLoop() : loop_(MessageLoop::create()) {
    if (!loop_) ADD_FAILURE() << "the system gave no message window";
  }
  void post(Task task) override { loop_->post(std::move(task)); }
  void quit(int code) override { loop_->quit(code); }
  int run() override { return loop_->run(); }

 private:
  std::unique_ptr<MessageLoop> loop_;
};

}  // namespace
}  // namespace dornavik::shell::win32

namespace dornavik::shell::test_support {

INSTANTIATE_TYPED_TEST_SUITE_P(MessageLoop, EventLoopCases, win32::CreatedMessageLoop);

}  // namespace dornavik::shell::test_support
