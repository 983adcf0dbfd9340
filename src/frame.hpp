#pragma once

#include <span>

namespace vandril {

// The process from entry to exit status: the start-up code of the platform calls
// it once with the argument vector and the environment, and exits with its result.
int frame(std::span<const char *const> args, const char *const *envp) noexcept;

}
