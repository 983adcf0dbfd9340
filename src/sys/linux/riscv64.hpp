// What the processor decides for the process on riscv64 Linux: the system call
// instruction, the entry point, where the stack protector's canary lives and what
// relocation the linker leaves. Included once, by linux.cpp.

#include "global_canary.hpp"
#include "vdso_return.hpp"

#include <asm/unistd.h>
#include <cstdint>

namespace vandril::sys::arch {

// The RISC-V Linux system call convention: the number in a7, the arguments in a0
// to a5, ecall; the result comes back in a0, -errno on failure. Each operand is a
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
	register long n asm("a7");
	register long r0 asm("a0");
	register long r1 asm("a1");
	register long r2 asm("a2");
	register long r3 asm("a3");
	// NOLINTEND(misc-const-correctness, cppcoreguidelines-init-variables)
	n = number;
	r0 = first;
	r1 = second;
	r2 = third;
	r3 = fourth;
	asm volatile("ecall" : "+r"(r0) : "r"(n), "r"(r1), "r"(r2), "r"(r3) : "memory");
	return r0;
}

// The kernel's struct sigaction, as rt_sigaction reads it: it has no restorer on
// riscv. qemu-user 7.2 writes the old action with a restorer all the same, a word
// more than the kernel does, so the record keeps room for that word, which
// keeps an emulated run from overwriting what follows it.
struct Action : ::sigaction {
	std::uintptr_t emulator_room;
};

// R_RISCV_RELATIVE in the RISC-V ELF psABI, which the kernel's headers don't
// export.
constexpr std::uint32_t relative = 3;

// unimp is an illegal instruction and raises SIGILL, as ud2 does on x86-64, which
// the kernel delivers with its default action even if the signal is ignored or
// blocked. GCC's __builtin_trap would be ebreak, a SIGTRAP.
[[noreturn]] inline void trap() noexcept
{
	asm volatile("unimp");
	__builtin_unreachable();
}

}

// The kernel enters at _start with the stack holding argc, the argv pointers and
// a null, the envp pointers and a null, then the auxiliary vector; sp is 16-byte
// aligned there, as the ABI wants it at every call, and a zero frame pointer and
// return address mark the outermost frame.
// The linker may relax an access near __global_pointer$ into one relative to gp,
// which nothing but the program sets: _start sets it first, from the pc, as
// glibc's start-up does, so that it holds wherever the kernel loaded the image.
// Its own two instructions must not be relaxed into one that reads gp.
asm(".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "	.option push\n"
    "	.option norelax\n"
    "	lla gp, __global_pointer$\n"
    "	.option pop\n"
    "	mv fp, zero\n"
    "	mv ra, zero\n"
    "	mv a0, sp\n"
    "	call vandril_start\n"
    "	unimp\n"
    ".size _start, . - _start\n");
