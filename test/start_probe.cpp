// A program on vandril's freestanding entry point, in place of its frame, that
// shows what the start-up code set up:
//     start_probe canary      writes the stack protector's canary, 8 bytes, from
//                             where the compiler reads it
//     start_probe frame       writes the frame address modulo 16, 1 byte
//     start_probe copy TEXT   copies TEXT into a 16-byte buffer without a bound
//     start_probe table N     writes entry N of a table of addresses, which the
//                             start-up must have relocated
//     start_probe overwrite   writes into that table, which must be read-only
//     start_probe index N     writes byte N of a 3-byte std::array, whose
//                             precondition the library checks in this build
//     start_probe memmove TO FROM N
//     start_probe memcpy TO FROM N
//                             moves or copies N bytes of the alphabet from
//                             offset FROM to offset TO of the alphabet (memmove)
//                             or of 26 dots (memcpy), and writes the result
//     start_probe memset AT N BYTE
//                             fills N bytes of 26 dots from offset AT with BYTE
//                             and writes the result
//     start_probe memcmp A B N
//                             compares N bytes of the texts A and B and writes
//                             the sign of the result: -, 0 or +
// and exits with status 0. The memory functions are those of the start-up
// code, called through pointers the compiler can't see through, so that no
// call is replaced by its built-in.

#include "frame.hpp"
#include "sys.hpp"
#include "text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__aarch64__)
// Where GCC's stack protector reads the canary on aarch64.
extern "C" const std::uintptr_t __stack_chk_guard; // NOLINT(*-reserved-identifier)
#endif

namespace vandril {

using namespace std::string_view_literals;

namespace {

bool write_bytes(const void *data, std::size_t size) noexcept
{
	return sys::writev(1, {static_cast<const char *>(data), size}).count == size;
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

// Addresses of strings, which the linker can't resolve before the load address is
// known: the table needs relocating, and lands in RELRO.
const char *const table[] = {"zero", "one", "two"};

std::size_t number(const char *text) noexcept
{
	std::size_t n = 0;
	for (; *text >= '0' && *text <= '9'; ++text)
		n = n * 10 + static_cast<std::size_t>(*text - '0');
	return n;
}

constexpr std::size_t buffer_size = 26;
using Buffer = std::array<char, buffer_size>;

Buffer filled(char c) noexcept
{
	Buffer buffer{};
	for (char &b : buffer)
		b = c;
	return buffer;
}

Buffer alphabet() noexcept
{
	Buffer buffer{};
	for (std::size_t i = 0; i < buffer.size(); ++i)
		buffer[i] = static_cast<char>('a' + i);
	return buffer;
}

// Offsets and lengths beyond the buffer are refused, not clamped.
bool fits(std::size_t at, std::size_t n) noexcept
{
	return at <= buffer_size && n <= buffer_size - at;
}

void *(*volatile move_memory)(void *, const void *, std::size_t) = std::memmove;
void *(*volatile copy_memory)(void *, const void *, std::size_t) = std::memcpy;
void *(*volatile set_memory)(void *, int, std::size_t) = std::memset;
int (*volatile compare_memory)(const void *, const void *, std::size_t) = std::memcmp;

int memory(std::span<const char *const> args) noexcept
{
	if (args.size() != 5)
		return 2;
	const std::size_t a = number(args[2]);
	const std::size_t b = number(args[3]);
	const std::size_t n = number(args[4]);
	Buffer buffer{};
	if (is(args[1], "memmove"sv) && fits(a, n) && fits(b, n)) {
		buffer = alphabet();
		move_memory(buffer.data() + a, buffer.data() + b, n);
	} else if (is(args[1], "memcpy"sv) && fits(a, n) && fits(b, n)) {
		const Buffer source = alphabet();
		buffer = filled('.');
		copy_memory(buffer.data() + a, source.data() + b, n);
	} else if (is(args[1], "memset"sv) && fits(a, b)) {
		buffer = filled('.');
		set_memory(buffer.data() + a, static_cast<int>(n), b);
	} else {
		return 2;
	}
	return write_bytes(buffer.data(), buffer.size()) ? 0 : 1;
}

}

int frame(std::span<const char *const> args, const char *const * /*envp*/) noexcept
{
	const auto mode = [&](std::string_view name) {
		return args.size() >= 2 && is(args[1], name);
	};
	if (mode("canary"sv)) {
		std::uintptr_t canary = 0;
#if defined(__x86_64__)
		asm volatile("mov %%fs:0x28, %0" : "=r"(canary));
#elif defined(__aarch64__)
		canary = __stack_chk_guard;
#endif
		return write_bytes(&canary, sizeof canary) ? 0 : 1;
	}
	if (mode("frame"sv)) {
		const auto address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
		const auto remainder = static_cast<unsigned char>(address % 16);
		return write_bytes(&remainder, 1) ? 0 : 1;
	}
	if (mode("copy"sv) && args.size() == 3)
		return copy_unbounded(args[2]) == '\0' ? 1 : 0;
	if (mode("table"sv) && args.size() == 3) {
		// A byte at a time: a length loop would become a call to strlen.
		for (const char *entry = table[number(args[2]) % 3]; *entry != '\0'; ++entry) {
			if (!write_bytes(entry, 1))
				return 1;
		}
		return 0;
	}
	if (mode("memmove"sv) || mode("memcpy"sv) || mode("memset"sv))
		return memory(args);
	if (mode("memcmp"sv) && args.size() == 5) {
		const int order = compare_memory(args[2], args[3], number(args[4]));
		const char sign = order < 0 ? '-' : order > 0 ? '+' : '0';
		return write_bytes(&sign, 1) ? 0 : 1;
	}
	if (mode("index"sv) && args.size() == 3) {
		const std::array<char, 3> bytes{'a', 'b', 'c'};
		return write_bytes(&bytes[number(args[2])], 1) ? 0 : 1;
	}
	if (mode("overwrite"sv)) {
		const char *volatile *slot =
			const_cast<const char *volatile *>(&table[args.size() % 3]);
		*slot = nullptr;
		return 0;
	}
	return 2;
}

}
