// Calls a function of the C library that the freestanding image doesn't
// provide. Its test links it leaving what is unresolved undefined, and reads
// that strlen is.

#include "frame.hpp"

#include <cstring>

namespace vandril {

int frame(std::span<const char *const> args, const char *const * /*envp*/) noexcept
{
	return args.empty() ? 0 : static_cast<int>(std::strlen(args[0]));
}

}
