// A program on vandril's freestanding entry point, in place of its frame, that
// shows what the start-up code set up:
//     start_probe canary      writes the stack protector's canary, 8 bytes, from
//                             where the compiler reads it, then the first 8 of
//                             the kernel's random bytes (AT_RANDOM)
//     start_probe frame       writes the frame address modulo 16, 1 byte
//     start_probe copy TEXT   copies TEXT into a 16-byte buffer without a bound
//     start_probe table N     writes entry N of a table of addresses, which the
//                             start-up must have relocated
//     start_probe overwrite   writes into that table, which must be read-only
//     start_probe pointers    writes a dot for each address in a longer table,
//                             laid out in runs and gaps, that start-up relocated
//                             right, and an x for each that it did not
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
//     start_probe action      gives SIGPIPE and SIGIO the program's action, and
//                             writes the flags word and the mask's first word of
//                             the action that SIGPIPE then has, 8 bytes each
//     start_probe memcmp A B N
//                             compares N bytes of the texts A and B and writes
//                             the sign of the result: -, 0 or +
// and exits with status 0. The memory functions are those of the start-up
// code, called through pointers the compiler can't see through, so that no
// call is replaced by its built-in.

// The probe's library checks its preconditions, as distributions' flags have it
// do; -fhardened defines the macro itself, and would warn that a -D took it over.
#ifndef _GLIBCXX_ASSERTIONS
#define _GLIBCXX_ASSERTIONS 1 // NOLINT(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp)
#endif

#include "frame.hpp"
#include "sys.hpp"
#include "text.hpp"

#include <array>
#include <asm/signal.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/auxvec.h>

#if defined(__aarch64__) || defined(__riscv)
// Where GCC's stack protector reads the canary on aarch64 and riscv.
extern "C" const std::uintptr_t __stack_chk_guard; // NOLINT(*-reserved-identifier)
#endif

namespace vandril {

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

// A table of addresses laid out so that a packed relocation table covers it with
// several kinds of entry: a run longer than two bitmaps of 63 words, so that
// the walk must step from one bitmap to the next; then more words with nothing
// to relocate than two bitmaps span, which need a new address entry; then
// addresses in every other word, whose bitmaps have bits clear. An unpacked
// table has one entry for each address.
constexpr std::size_t run_length = 130;
constexpr std::size_t gap_length = 140;
constexpr std::size_t sparse_length = 40;
struct Sparse {
	const char *address;
	std::uintptr_t number;
};
struct Pointers {
	std::array<const char *, run_length> run;
	std::array<std::uintptr_t, gap_length> gap;
	std::array<Sparse, sparse_length> sparse;
};
constexpr std::array<char, run_length + sparse_length> targets{};

constexpr Pointers laid_out() noexcept
{
	Pointers laid{};
	for (std::size_t i = 0; i < run_length; ++i)
		laid.run[i] = &targets[i];
	for (std::size_t i = 0; i < sparse_length; ++i)
		laid.sparse[i] = {.address = &targets[run_length + i], .number = i};
	return laid;
}

// Constant-initialised: nothing runs the initialisers of a freestanding image.
constinit const Pointers pointers = laid_out();

// Read through a pointer the compiler can't see through, so that every address
// is loaded from the table rather than folded.
const Pointers *volatile pointers_seen = &pointers;

int check_pointers() noexcept
{
	const Pointers &seen = *pointers_seen;
	std::array<char, run_length + sparse_length> verdict{};
	for (std::size_t i = 0; i < run_length; ++i)
		verdict[i] = seen.run[i] == &targets[i] ? '.' : 'x';
	for (std::size_t i = 0; i < sparse_length; ++i) {
		const Sparse &entry = seen.sparse[i];
		const bool right = entry.address == &targets[run_length + i] && entry.number == i;
		verdict[run_length + i] = right ? '.' : 'x';
	}
	return write_bytes(verdict.data(), verdict.size()) ? 0 : 1;
}

// The first 8 of the kernel's random bytes, from the auxiliary vector that
// follows the environment's null; zeros if the vector names none.
// NOLINTBEGIN(*-pointer-arithmetic, *-reinterpret-cast, *-int-to-ptr)
std::uint64_t kernel_random(const char *const *envp) noexcept
{
	while (*envp != nullptr)
		++envp;
	std::uint64_t bytes = 0;
	for (const auto *aux = reinterpret_cast<const std::uintptr_t *>(envp + 1);
		aux[0] != AT_NULL; aux += 2) {
		if (aux[0] == AT_RANDOM)
			std::memcpy(&bytes, reinterpret_cast<const void *>(aux[1]), sizeof bytes);
	}
	return bytes;
}
// NOLINTEND(*-pointer-arithmetic, *-reinterpret-cast, *-int-to-ptr)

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

// Reads the action that absorb_signals installed from the records of a second
// call, which finds it in place, and puts back what the first call found. The
// backend keeps the kernel's struct sigaction, with room after it for an
// emulator on riscv, which moves the second record but not the first's.
int installed_action() noexcept
{
	const sys::Dispositions before = sys::absorb_signals();
	const sys::Dispositions installed = sys::absorb_signals();
	const struct sigaction &pipe = sys::kept<struct sigaction>(installed)[0].before;
	std::array<std::uint64_t, 2> words{pipe.sa_flags, 0};
	std::memcpy(&words[1], &pipe.sa_mask, sizeof words[1]);
	sys::restore_signals(before);
	return write_bytes(words.data(), sizeof words) ? 0 : 1;
}

int memory(std::span<const char *const> args) noexcept
{
	if (args.size() != 5)
		return 2;
	const std::size_t a = number(args[2]);
	const std::size_t b = number(args[3]);
	const std::size_t n = number(args[4]);
	Buffer buffer{};
	if (same(args[1], "memmove") && fits(a, n) && fits(b, n)) {
		buffer = alphabet();
		move_memory(buffer.data() + a, buffer.data() + b, n);
	} else if (same(args[1], "memcpy") && fits(a, n) && fits(b, n)) {
		const Buffer source = alphabet();
		buffer = filled('.');
		copy_memory(buffer.data() + a, source.data() + b, n);
	} else if (same(args[1], "memset") && fits(a, b)) {
		buffer = filled('.');
		set_memory(buffer.data() + a, static_cast<int>(n), b);
	} else {
		return 2;
	}
	return write_bytes(buffer.data(), buffer.size()) ? 0 : 1;
}

}

int frame(std::span<const char *const> args, const char *const *envp) noexcept
{
	const auto mode = [&](const char *name) { return args.size() >= 2 && same(args[1], name); };
	if (mode("canary")) {
		std::uintptr_t canary = 0;
#if defined(__x86_64__)
		asm volatile("mov %%fs:0x28, %0" : "=r"(canary));
#elif defined(__aarch64__) || defined(__riscv)
		canary = __stack_chk_guard;
#endif
		const std::array<std::uint64_t, 2> words{canary, kernel_random(envp)};
		return write_bytes(words.data(), sizeof words) ? 0 : 1;
	}
	if (mode("frame")) {
		const auto address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
		const auto remainder = static_cast<unsigned char>(address % 16);
		return write_bytes(&remainder, 1) ? 0 : 1;
	}
	if (mode("copy") && args.size() == 3)
		return copy_unbounded(args[2]) == '\0' ? 1 : 0;
	if (mode("table") && args.size() == 3) {
		// A byte at a time: a length loop would become a call to strlen.
		for (const char *entry = table[number(args[2]) % 3]; *entry != '\0'; ++entry) {
			if (!write_bytes(entry, 1))
				return 1;
		}
		return 0;
	}
	if (mode("pointers"))
		return check_pointers();
	if (mode("memmove") || mode("memcpy") || mode("memset"))
		return memory(args);
	if (mode("action"))
		return installed_action();
	if (mode("memcmp") && args.size() == 5) {
		const int order = compare_memory(args[2], args[3], number(args[4]));
		const char sign = order < 0 ? '-' : order > 0 ? '+' : '0';
		return write_bytes(&sign, 1) ? 0 : 1;
	}
	if (mode("index") && args.size() == 3) {
		const std::array<char, 3> bytes{'a', 'b', 'c'};
		return write_bytes(&bytes[number(args[2])], 1) ? 0 : 1;
	}
	if (mode("overwrite")) {
		const char *volatile *slot =
			const_cast<const char *volatile *>(&table[args.size() % 3]);
		*slot = nullptr;
		return 0;
	}
	return 2;
}

}
