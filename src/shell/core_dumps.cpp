#include "src/shell/core_dumps.hpp"

#ifdef __linux__
#include <sys/prctl.h>
#else
#include <sys/resource.h>
#endif

namespace vesper::shell {

bool keep_secrets_out_of_core_dumps(const std::optional<std::string>& allow_value) {
  if (allow_value == "1") return false;
#ifdef __linux__
  // A core size limit of 0 would not do: a dump handler the system pipes dumps to ignores it.
  // The dumpable flag is what the kernel checks before writing any dump.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#else
  // Lowering the hard limit as well keeps the process from raising it again.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
#endif
  return true;
}

}  // namespace vesper::shell
