// What the processor decides for the process on aarch64 Linux: the system call
// instruction, the entry point, where the stack protector's canary lives and what
// relocation the linker leaves. Included once, by linux.cpp.

#include "global_canary.hpp"
#include "vdso_return.hpp"

#include <asm/unistd.h>
#include <cstdint>

namespace vandril::sys::arch {

// The arm64 system call convention: the number in x8, the arguments in x0 to x5,
// svc #0; the result comes back in x0, -errno on failure. Each operand is a
// variable bound to its register, as musl binds them, so that the compiler
// computes it there and moves nothing. The kernel ignores the registers of
// arguments that a call does not take. clang-tidy's misc-const-correctness takes
// the variables, which the asm statement reads and writes, for constants.
template <typename A = long, typename B = long, typename C = long, typename D = long>
long call(long number, A a = 0, B b = 0, C c = 0, D d = 0) noexcept
{
	// The operands are computed before any is bound: a call that computes one, as
	// an unoptimised build makes, may overwrite the registers of those bound.
	const long first = word(a);
	const long second = word(b);
	const long third = word(c);
	const long fourth = word(d);
	// Declared first and assigned after, which cppcheck 2.17 reads, where it takes
	// a binding with an initialiser for a syntax error.
	// NOLINTBEGIN(misc-const-correctness, cppcoreguidelines-init-variables)
	register long n asm("x8");
	register long r0 asm("x0");
	register long r1 asm("x1");
	register long r2 asm("x2");
	register long r3 asm("x3");
	// NOLINTEND(misc-const-correctness, cppcoreguidelines-init-variables)
	n = number;
	r0 = first;
	r1 = second;
	r2 = third;
	r3 = fourth;
	asm volatile("svc #0" : "+r"(r0) : "r"(n), "r"(r1), "r"(r2), "r"(r3) : "memory");
	return r0;
}

// The kernel's struct sigaction, as rt_sigaction reads and writes it.
using Action = struct sigaction;

// R_AARCH64_RELATIVE in the ELF ABI for arm64, which the kernel's headers don't
// export.
constexpr std::uint32_t relative = 1027;

// udf raises SIGILL, as ud2 does on x86-64, which the kernel delivers with its
// default action even if the signal is ignored or blocked.
[[noreturn]] inline void trap() noexcept
{
	asm volatile("udf #0");
	__builtin_unreachable();
}

}

// The kernel enters at _start with the stack holding argc, the argv pointers and
// a null, the envp pointers and a null, then the auxiliary vector; sp is 16-byte
// aligned there, as the ABI wants it at every call, and a zero frame pointer and
// link register mark the outermost frame.
asm(".text\n"
    ".globl _start\n"
    ".type _start, %function\n"
    "_start:\n"
    "	mov x29, #0\n"
    "	mov x30, #0\n"
    "	mov x0, sp\n"
    "	bl vandril_start\n"
    "	udf #0\n"
    ".size _start, . - _start\n");
