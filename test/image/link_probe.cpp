// Calls a function of the C library that the freestanding image doesn't
// provide. Its test links it leaving what is unresolved undefined, and reads
// that strlen is. The call goes through the function's address, held where
// the compiler must read it back: GNU ld 2.47 refuses a direct call to an
// undefined function in a riscv64 position-independent executable even when it
// is told to leave what is unresolved, and an address is what any reference
// to the function, call or not, asks the link for.

#include "frame.hpp"

#include <cstddef>
#include <cstring>

namespace vandril {

int frame(std::span<const char *const> args, const char *const * /*envp*/) noexcept
{
	std::size_t (*volatile length)(const char *) noexcept = std::strlen;
	return args.empty() ? 0 : static_cast<int>(length(args[0]));
}

}
