// The start-up call that keeps the account token out of core dumps, made in a child process so
// that the test program itself stays as it was.

#include "src/shell/core_dumps.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesper::shell {
namespace {

// The kernel's answer, after the call, to whether it would write a core dump of the process: the
// same check it makes before any dump, whatever the core size limit and the dump handler. 9 when
// the call's own answer says otherwise.
int dumpable_after_the_call(const std::optional<std::string>& allow_value) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool refused = keep_secrets_out_of_core_dumps(allow_value);
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    ::_exit(dumpable == (refused ? 0 : 1) ? dumpable : 9);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(CoreDumps, AreRefusedUnlessTheVariableAsksForThem) {
  if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) GTEST_SKIP() << "this test runs undumpable";
  const struct {
    std::optional<std::string> value;
    int dumpable;
  } cases[] = {
      {std::nullopt, 0}, {"", 0}, {"0", 0}, {"yes", 0}, {"1 ", 0}, {"1", 1},
  };
  for (const auto& [value, dumpable] : cases) {
    EXPECT_EQ(dumpable_after_the_call(value), dumpable) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vesper::shell
