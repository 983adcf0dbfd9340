// What the processor decides for the process on x86-64 Linux: the system call
// instruction, the entry point, the signal restorer, where the stack protector's
// canary lives and what relocation the linker leaves. Included once, by linux.cpp.

#include <array>
#include <asm/prctl.h>
#include <asm/unistd.h>
#include <cstddef>
#include <cstdint>

// The assembler takes the system call numbers as text.
#define VANDRIL_STRING(x) #x // NOLINT(*-macro-usage): stringizing has no other form.
#define VANDRIL_NUMBER(x) VANDRIL_STRING(x) // NOLINT(*-macro-usage)

namespace vandril::sys::arch {

// The x86-64 system call convention: the number in rax, the arguments in rdi,
// rsi, rdx and r10; the result comes back in rax, -errno on failure, and the
// instruction clobbers rcx and r11. The kernel ignores the registers of
// arguments that a call does not take. clang-tidy's misc-const-correctness takes
// the result, which the asm statement writes, for a constant.
// NOLINTBEGIN(misc-const-correctness)
template <typename A = long, typename B = long, typename C = long>
long call(long number, A a = 0, B b = 0, C c = 0) noexcept
{
	long result = number;
	asm volatile("syscall"
		: "+a"(result)
		: "D"(word(a)), "S"(word(b)), "d"(word(c))
		: "rcx", "r11", "memory");
	return result;
}

// No constraint letter names r10: the fourth argument reaches it by a move
// inside the statement, which lists r10 among what it clobbers.
template <typename A, typename B, typename C, typename D>
long call(long number, A a, B b, C c, D d) noexcept
{
	long result = number;
	asm volatile("mov %[d], %%r10\n\tsyscall"
		: "+a"(result)
		: "D"(word(a)), "S"(word(b)), "d"(word(c)), [d] "r"(word(d))
		: "rcx", "r10", "r11", "memory");
	return result;
}
// NOLINTEND(misc-const-correctness)

}

// A handler returns to sa_restorer, whose rt_sigreturn puts back the context
// that the signal interrupted. On x86-64 the kernel requires SA_RESTORER and
// this code of ours; it never returns.
extern "C" [[gnu::visibility("hidden")]] void vandril_restore_rt() noexcept;
// clang-format off
asm(".text\n"
    ".type vandril_restore_rt, @function\n"
    "vandril_restore_rt:\n"
    "	mov $" VANDRIL_NUMBER(__NR_rt_sigreturn) ", %eax\n"
    "	syscall\n"
    ".size vandril_restore_rt, . - vandril_restore_rt\n");
// clang-format on

namespace vandril::sys::arch {

// The kernel's struct sigaction, as rt_sigaction reads and writes it.
using Action = struct sigaction;

template <typename Action> void set_restorer(Action &action) noexcept
{
	action.sa_flags = SA_RESTORER;
	action.sa_restorer = vandril_restore_rt;
}

// R_X86_64_RELATIVE in the x86-64 psABI, which the kernel's headers don't export.
constexpr std::uint32_t relative = 8;

// GCC's stack protector on x86-64 reads its canary at %fs:0x28, the stack_guard
// slot of glibc's thread control block. This block stands in for that one: the
// program has no thread-local variables, so nothing else in it is read. Start-up
// keeps it in its own frame, which never returns, as glibc keeps a thread's block
// at the top of the thread's stack: the image then has no data to write. The
// block is aligned as glibc's is, by hand within a larger room: aligned by the
// compiler, it would realign start-up's frame, which would hide how _start left
// the stack.
constexpr std::size_t canary_offset = 0x28;
constexpr std::size_t thread_block_words = 8;
constexpr std::uintptr_t thread_block_alignment = thread_block_words * sizeof(std::uintptr_t);
struct CanaryHome {
	std::array<std::uintptr_t, 2 * thread_block_words> room;
};

__attribute__((no_stack_protector)) inline void set_canary(
	// The block is written through its address, which cppcheck 2.17 does not follow.
	// cppcheck-suppress constParameterReference
	CanaryHome &home, std::uintptr_t canary) noexcept
{
	// The block lies at the room's first aligned word.
	// NOLINTBEGIN(*-reinterpret-cast, *-int-to-ptr, *-pointer-arithmetic)
	const auto room = reinterpret_cast<std::uintptr_t>(home.room.data());
	auto *block = reinterpret_cast<std::uintptr_t *>(
		(room + thread_block_alignment - 1) & ~(thread_block_alignment - 1));
	block[canary_offset / sizeof canary] = canary;
	// NOLINTEND(*-reinterpret-cast, *-int-to-ptr, *-pointer-arithmetic)
	call(__NR_arch_prctl, ARCH_SET_FS, block);
}

// ud2 raises SIGILL, which the kernel delivers with its default action even if
// the signal is ignored or blocked.
[[noreturn]] inline void trap() noexcept
{
	__builtin_trap();
}

}

// The kernel enters at _start with the stack holding argc, the argv pointers and
// a null, the envp pointers and a null, then the auxiliary vector. %rsp is 16-byte
// aligned there; the ABI wants it so again at each call instruction, and a zero
// %rbp marks the outermost frame.
asm(".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "	xor %ebp, %ebp\n"
    "	mov %rsp, %rdi\n"
    "	and $-16, %rsp\n"
    "	call vandril_start\n"
    "	hlt\n"
    ".size _start, . - _start\n");
