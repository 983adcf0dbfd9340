// The process on x86-64 Linux without a C library: its entry point, the system
// calls it makes, and the few functions that the compiler's own code may call.
// Numbers and structures are the kernel's, from its UAPI headers.

#include "frame.hpp"
#include "sys.hpp"

#include <array>
#include <asm/prctl.h>
#include <asm/signal.h>
#include <asm/termios.h>
#include <asm/unistd.h>
#include <cstddef>
#include <cstdint>
#include <linux/auxvec.h>
#include <linux/elf.h>
#include <linux/mman.h>
#include <type_traits>

// The assembler takes the system call numbers as text.
#define VANDRIL_STRING(x) #x // NOLINT(*-macro-usage): stringizing has no other form.
#define VANDRIL_NUMBER(x) VANDRIL_STRING(x) // NOLINT(*-macro-usage)

namespace vandril::sys {

namespace {

// A system call argument as the kernel takes it: one 64-bit register. Its calls are
// all operands of asm statements, which cppcheck does not read.
// cppcheck-suppress unusedFunction
template <typename T> long word(T value) noexcept
{
	if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
		// NOLINTNEXTLINE(*-reinterpret-cast): an address travels as a word.
		return reinterpret_cast<long>(value);
	else
		return static_cast<long>(value);
}

// The x86-64 system call convention: the number in rax, the arguments in rdi,
// rsi, rdx and r10; the result comes back in rax, -errno on failure, and the
// instruction clobbers rcx and r11. The kernel ignores the registers of arguments
// that a call does not take. clang-tidy's misc-const-correctness takes the result,
// which the asm statement writes, for a constant.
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

// No constraint letter names r10, so the fourth argument reaches it by a move inside
// the statement, which lists r10 among what it clobbers. A local register variable
// would do as well, but cppcheck 2.17 cannot parse one.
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

[[noreturn]] void exit_group(int status) noexcept
{
	call(__NR_exit_group, status);
	__builtin_unreachable();
}

void absorb(int /*signal*/) {}

// The kernel's struct sigaction is not the C library's: the handler, then the
// flags as a full word, then the restorer, then a mask of 64 signals last, where
// glibc puts a 1024-bit mask second and an int of flags third. Its size is what
// rt_sigaction's last argument names.
struct Kept {
	int signal;
	struct sigaction before;
};

// The process has one frame, run once: what it found is kept here until it puts
// it back.
// NOLINTNEXTLINE(*-avoid-non-const-global-variables)
std::array<Kept, 2> kept{{{.signal = SIGPIPE, .before = {}}, {.signal = SIGIO, .before = {}}}};

}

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

namespace vandril::sys {

Written write(int fd, std::span<const char> bytes) noexcept
{
	const long n = call(__NR_write, fd, bytes.data(), bytes.size());
	if (n < 0)
		return {.count = 0, .error = static_cast<int>(-n)};
	return {.count = static_cast<std::size_t>(n), .error = 0};
}

bool is_terminal(int fd) noexcept
{
	struct winsize size{};
	return call(__NR_ioctl, fd, TIOCGWINSZ, &size) == 0;
}

void absorb_signals() noexcept
{
	struct sigaction action{};
	action.sa_handler = absorb;
	action.sa_flags = SA_RESTORER;
	action.sa_restorer = vandril_restore_rt;
	action.sa_mask = 0;
	for (Kept &k : kept)
		call(__NR_rt_sigaction, k.signal, &action, &k.before, sizeof(sigset_t));
}

void restore_signals() noexcept
{
	for (const Kept &k : kept)
		call(__NR_rt_sigaction, k.signal, &k.before, nullptr, sizeof(sigset_t));
}

}

// From here to the entry point the code reads what the kernel and the linker
// laid out in memory: words that are addresses, and arrays known only by their
// first element.
// NOLINTBEGIN(*-pointer-arithmetic, *-reinterpret-cast, *-int-to-ptr, *-union-access)
namespace vandril::sys {

namespace {

// GCC's stack protector on x86-64 reads its canary at %fs:0x28, the stack_guard
// slot of glibc's thread control block. This block stands in for that one: the
// program has no thread-local variables, so nothing else in it is read.
constexpr std::size_t canary_offset = 0x28;
constexpr std::size_t thread_block_words = 8;
using ThreadBlock = std::array<std::uintptr_t, thread_block_words>;
// NOLINTNEXTLINE(*-avoid-non-const-global-variables)
alignas(sizeof(ThreadBlock)) ThreadBlock thread_block;

// What start-up needs from the auxiliary vector.
struct Auxiliary {
	const unsigned char *random = nullptr;
	std::uintptr_t page_size = 0;
};

__attribute__((no_stack_protector)) Auxiliary read_auxiliary(const std::uintptr_t *auxv) noexcept
{
	Auxiliary found;
	for (; auxv[0] != AT_NULL; auxv += 2) {
		if (auxv[0] == AT_RANDOM)
			found.random = reinterpret_cast<const unsigned char *>(auxv[1]);
		else if (auxv[0] == AT_PAGESZ)
			found.page_size = auxv[1];
	}
	return found;
}

// R_X86_64_RELATIVE in the x86-64 psABI, which the kernel's headers don't export:
// the word at the offset becomes the load address plus the addend. A static PIE
// has no other kind, since it has no symbols to bind.
constexpr std::uint32_t relative = 8;

// The ELF header and the dynamic section, as the linker defines them. Being
// hidden, they are reached relative to the code and need no relocation.
// NOLINTBEGIN(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp): the linker's names.
extern "C" [[gnu::visibility("hidden")]] const Elf64_Ehdr __ehdr_start;
extern "C" [[gnu::visibility("hidden")]] const Elf64_Dyn _DYNAMIC;
// NOLINTEND(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp)

// The kernel maps a static PIE at a random address and relocates nothing, but
// the compiler may have left addresses in tables. They are fixed here, before
// anything reads them, and then the RELRO pages that hold them become
// read-only, as a dynamic loader would make them.
__attribute__((no_stack_protector)) void relocate(std::uintptr_t page_size) noexcept
{
	const auto base = reinterpret_cast<std::uintptr_t>(&__ehdr_start);
	std::uintptr_t table = 0;
	std::uintptr_t size = 0;
	for (const Elf64_Dyn *d = &_DYNAMIC; d->d_tag != DT_NULL; ++d) {
		if (d->d_tag == DT_RELA)
			table = d->d_un.d_ptr;
		else if (d->d_tag == DT_RELASZ)
			size = d->d_un.d_val;
	}
	// With nothing relocated, RELRO holds only the dynamic section, which
	// nothing reads after this: it is left as it is.
	if (size == 0)
		return;
	const auto *rela = reinterpret_cast<const Elf64_Rela *>(base + table);
	for (std::size_t i = 0; i < size / sizeof(Elf64_Rela); ++i) {
		if (ELF64_R_TYPE(rela[i].r_info) != relative)
			__builtin_trap();
		*reinterpret_cast<std::uintptr_t *>(base + rela[i].r_offset) =
			base + static_cast<std::uintptr_t>(rela[i].r_addend);
	}
	const auto *phdr = reinterpret_cast<const Elf64_Phdr *>(base + __ehdr_start.e_phoff);
	for (std::size_t i = 0; i < __ehdr_start.e_phnum; ++i) {
		if (phdr[i].p_type != PT_GNU_RELRO)
			continue;
		// The linker ends RELRO on a page boundary; its first page may be shared
		// with what precedes it, which is read-only already.
		const std::uintptr_t start = base + phdr[i].p_vaddr;
		const std::uintptr_t first = start & ~(page_size - 1);
		const std::uintptr_t last = (start + phdr[i].p_memsz) & ~(page_size - 1);
		if (last > first)
			call(__NR_mprotect, first, last - first, PROT_READ);
	}
}

// The kernel's 16 random bytes (AT_RANDOM) give the canary, as glibc takes it:
// the first eight, with the lowest byte zeroed so that a string copy that runs
// over can't reproduce it.
__attribute__((no_stack_protector)) void set_canary(const unsigned char *random) noexcept
{
	constexpr std::uintptr_t lowest_byte = 0xff;
	std::uintptr_t canary = 0;
	if (random != nullptr)
		__builtin_memcpy(&canary, random, sizeof canary);
	std::get<canary_offset / sizeof canary>(thread_block) = canary & ~lowest_byte;
	call(__NR_arch_prctl, ARCH_SET_FS, thread_block.data());
}

}

}

// The kernel enters at _start with the stack holding argc, the argv pointers and
// a null, the envp pointers and a null, then the auxiliary vector. %rsp is 16-byte
// aligned there; the ABI wants it so again at each call instruction, and a zero
// %rbp marks the outermost frame. Nothing before set_canary may be guarded by the
// stack protector, whose canary isn't there yet.
extern "C" [[noreturn, gnu::visibility("hidden"), gnu::used]]
__attribute__((no_stack_protector)) void vandril_start(const std::uintptr_t *stack) noexcept
{
	const auto argc = static_cast<std::size_t>(stack[0]);
	const auto *argv = reinterpret_cast<const char *const *>(stack + 1);
	const char *const *envp = argv + argc + 1;
	const char *const *end = envp;
	while (*end != nullptr)
		++end;
	const vandril::sys::Auxiliary auxiliary =
		vandril::sys::read_auxiliary(reinterpret_cast<const std::uintptr_t *>(end + 1));
	vandril::sys::relocate(auxiliary.page_size);
	vandril::sys::set_canary(auxiliary.random);
	vandril::sys::exit_group(vandril::frame({argv, argc}, envp));
}
// NOLINTEND(*-pointer-arithmetic, *-reinterpret-cast, *-int-to-ptr, *-union-access)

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

// What the compiler may call on its own: copies, fills and comparisons of
// memory, and the stack protector's verdict. They are defined here, so that a
// call to anything else of the C library fails the link.
// NOLINTBEGIN(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp, *-easily-swappable-parameters)
extern "C" {

void *memcpy(void *dest, const void *src, std::size_t n) noexcept
{
	void *const start = dest;
	asm volatile("rep movsb" : "+D"(dest), "+S"(src), "+c"(n) : : "memory");
	return start;
}

void *memmove(void *dest, const void *src, std::size_t n) noexcept
{
	const auto to = reinterpret_cast<std::uintptr_t>(dest); // NOLINT(*-reinterpret-cast)
	const auto from = reinterpret_cast<std::uintptr_t>(src); // NOLINT(*-reinterpret-cast)
	if (to <= from || to - from >= n)
		return memcpy(dest, src, n);
	// The destination overlaps from above: copy backwards from the last byte,
	// then clear the direction flag again, as the ABI requires at every call.
	// NOLINTBEGIN(misc-const-correctness): the asm statement moves both.
	std::uintptr_t last_to = to + (n - 1);
	std::uintptr_t last_from = from + (n - 1);
	// NOLINTEND(misc-const-correctness)
	asm volatile("std\n\trep movsb\n\tcld"
		: "+D"(last_to), "+S"(last_from), "+c"(n)
		:
		: "memory");
	return dest;
}

void *memset(void *dest, int c, std::size_t n) noexcept
{
	void *const start = dest;
	asm volatile("rep stosb" : "+D"(dest), "+c"(n) : "a"(c) : "memory");
	return start;
}

int memcmp(const void *a, const void *b, std::size_t n) noexcept
{
	const std::span<const unsigned char> x{static_cast<const unsigned char *>(a), n};
	const std::span<const unsigned char> y{static_cast<const unsigned char *>(b), n};
	for (std::size_t i = 0; i < n; ++i) {
		if (x[i] != y[i])
			return x[i] < y[i] ? -1 : 1;
	}
	return 0;
}

// A smashed stack ends the process at once: ud2 raises SIGILL, which the kernel
// delivers with its default action even if the signal is ignored or blocked.
[[noreturn]] void __stack_chk_fail() noexcept
{
	__builtin_trap();
}
}
// NOLINTEND(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp, *-easily-swappable-parameters)

// libstdc++ checks the preconditions of its containers and views in unoptimised
// builds (since GCC 15) and wherever _GLIBCXX_ASSERTIONS is defined, and calls this
// when one fails. A broken precondition ends the process as a smashed stack does.
// The name and the namespace are libstdc++'s, and so are the calls, which only
// its headers make; they declare it noreturn as a GNU attribute, as this does.
// NOLINTBEGIN(cert-dcl*, *-reserved-identifier, misc-use-internal-linkage)
namespace std {

// cppcheck-suppress unusedFunction
__attribute__((noreturn)) void __glibcxx_assert_fail(const char * /*file*/, int /*line*/,
	const char * /*function*/, const char * /*condition*/) noexcept
{
	__builtin_trap();
}

}
// NOLINTEND(cert-dcl*, *-reserved-identifier, misc-use-internal-linkage)
