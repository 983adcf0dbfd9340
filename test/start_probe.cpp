// A program on vandril's freestanding entry point, in place of its frame, that
// shows what the start-up code set up:
//     start_probe canary      writes the stack protector's canary, 8 bytes
//     start_probe frame       writes the frame address modulo 16, 1 byte
//     start_probe copy TEXT   copies TEXT into a 16-byte buffer without a bound
// and exits with status 0.

#include "frame.hpp"
#include "sys.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>

namespace vandril {

namespace {

bool write_bytes(const void *data, std::size_t size) noexcept
{
	return sys::write(1, {static_cast<const char *>(data), size}).count == size;
}

// Kept out of line, so that its buffer is a frame of its own, guarded by a canary.
[[gnu::noinline]] char copy_unbounded(const char *text) noexcept
{
	char buffer[16];
	char *volatile into = buffer;
	for (std::size_t i = 0; text[i] != '\0'; ++i)
		into[i] = text[i];
	return buffer[0];
}

}

int frame(std::span<const char *const> args, const char *const * /*envp*/) noexcept
{
	const auto mode = [&](const char *name) {
		const char *rest = args.size() >= 2 ? after(args[1], name) : nullptr;
		return rest != nullptr && *rest == '\0';
	};
	if (mode("canary")) {
		std::uintptr_t canary = 0;
		asm volatile("mov %%fs:0x28, %0" : "=r"(canary));
		return write_bytes(&canary, sizeof canary) ? 0 : 1;
	}
	if (mode("frame")) {
		const auto address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
		const auto remainder = static_cast<unsigned char>(address % 16);
		return write_bytes(&remainder, 1) ? 0 : 1;
	}
	if (mode("copy") && args.size() == 3)
		return copy_unbounded(args[2]) == '\0' ? 1 : 0;
	return 2;
}

}
