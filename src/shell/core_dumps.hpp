#pragma once
// The account token lives in the program's memory, so a core dump would put it in a file that
// crash reporters collect and users attach to bug reports. As agents that hold keys do, the
// program refuses core dumps unless VESPER_ALLOW_CORE_DUMPS=1 asks for them while debugging.

#include <optional>
#include <string>

namespace vesper::shell {

inline constexpr const char* allow_core_dumps_variable = "VESPER_ALLOW_CORE_DUMPS";

// Called first thing at start, with the variable's value (absent when it is unset). Unless the
// value is "1", the kernel writes no core dump of the process from then on, whatever the core
// size limit and the system's dump handler. On Linux this also keeps the user's other processes
// from attaching a debugger or reading the process's memory and its private /proc files (only the
// owner's processes with the right to trace others still can). Returns true when dumps are
// refused.
bool keep_secrets_out_of_core_dumps(const std::optional<std::string>& allow_value);

}  // namespace vesper::shell
