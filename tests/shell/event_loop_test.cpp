/*
 * Runs the shared event loop cases against the shell's own TaskQueueLoop.
 */
#include "shell/event_loop.hpp"

#include "tests/shell/event_loop_cases.hpp"

namespace dornavik::shell::test_support {

INSTANTIATE_TYPED_TEST_SUITE_P(TaskQueueLoop, EventLoopCases, TaskQueueLoop);

}  // namespace dornavik::shell::test_support
