// The process on Linux without a C library: its entry point, the system calls it
// makes, and the few functions that the compiler's own code may call. What the
// processor decides (the system call instruction, _start, the signal restorer,
// where the canary lives, the relocation type, the trap) is in linux/ARCH.hpp;
// the rest is written once. Numbers and structures are the kernel's, from its
// UAPI headers.

#include "frame.hpp"
#include "sys.hpp"

#include <array>
#include <asm/signal.h>
#include <asm/termios.h>
#include <asm/unistd.h>
#include <cstddef>
#include <cstdint>
#include <linux/auxvec.h>
#include <linux/elf.h>
#include <linux/mman.h>
#include <linux/uio.h>
#include <type_traits>

namespace vandril::sys::arch {

namespace {

// A system call argument as the kernel takes it: one 64-bit register.
template <typename T> long word(T value) noexcept
{
	if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
		// NOLINTNEXTLINE(*-reinterpret-cast): an address travels as a word.
		return reinterpret_cast<long>(value);
	else
		return static_cast<long>(value);
}

}

}

#if defined(__x86_64__)
#include "linux/x86_64.hpp"
#elif defined(__aarch64__)
#include "linux/aarch64.hpp"
#elif defined(__riscv) && __riscv_xlen == 64
#include "linux/riscv64.hpp"
#else
#error "The freestanding backend knows x86-64, aarch64 and riscv64 only: configure with -DVANDRIL_FREESTANDING=OFF"
#endif

namespace vandril::sys {

namespace {

using arch::call;

[[noreturn]] void exit_group(int status) noexcept
{
	call(__NR_exit_group, status);
	__builtin_unreachable();
}

void absorb(int /*signal*/) {}

}

Written writev(int fd, std::span<const char> bytes) noexcept
{
	// The kernel only reads through iov_base, which its header declares without const.
	const iovec vector{.iov_base = const_cast<char *>(bytes.data()), // NOLINT(*-const-cast)
		.iov_len = bytes.size()};
	const long n = call(__NR_writev, fd, &vector, 1);
	if (n < 0)
		return {.count = 0, .error = static_cast<int>(-n)};
	return {.count = static_cast<std::size_t>(n), .error = 0};
}

// Asked only on the failure's path, which is cold.
[[gnu::cold]] bool is_terminal(int fd) noexcept
{
	struct winsize size{};
	return call(__NR_ioctl, fd, TIOCGWINSZ, &size) == 0;
}

// The kernel's struct sigaction is not the C library's: the handler, then the
// flags as a full word, then the restorer, then the mask last, where glibc puts a
// 1024-bit mask second and an int of flags third. The mask's size is what
// rt_sigaction's last argument names.
Dispositions absorb_signals() noexcept
{
	arch::Action action{};
	action.sa_handler = absorb;
	arch::set_restorer(action);
	Dispositions found; // NOLINT(*-member-init): keep writes what is read.
	for (auto &[signal, before] : keep<arch::Action>(found, SIGPIPE, SIGIO))
		call(__NR_rt_sigaction, signal, &action, &before, sizeof(sigset_t));
	return found;
}

void restore_signals(const Dispositions &found) noexcept
{
	for (const auto &[signal, before] : kept<arch::Action>(found))
		call(__NR_rt_sigaction, signal, &before, nullptr, sizeof(sigset_t));
}

}

// From here to the entry point the code reads what the kernel and the linker
// laid out in memory: words that are addresses, and arrays known only by their
// first element.
// NOLINTBEGIN(*-pointer-arithmetic, *-reinterpret-cast, *-int-to-ptr, *-union-access)
namespace vandril::sys {

namespace {

// What start-up needs from the auxiliary vector.
struct Auxiliary {
	const unsigned char *random = nullptr;
	std::uintptr_t page_size = 0;
};

// Everything that start-up calls before the canary is stored carries no stack
// protector, since its check would read a canary that is not there yet; on
// x86-64 the thread pointer it is read through is not even set.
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

// The ELF header and the dynamic section, as the linker defines them. Being
// hidden, they are reached relative to the code and need no relocation.
// NOLINTBEGIN(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp): the linker's names.
extern "C" [[gnu::visibility("hidden")]] const Elf64_Ehdr __ehdr_start;
extern "C" [[gnu::visibility("hidden")]] const Elf64_Dyn _DYNAMIC[]; // NOLINT(*-avoid-c-arrays)
// NOLINTEND(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp)

__attribute__((no_stack_protector)) std::uintptr_t load_address() noexcept
{
	return reinterpret_cast<std::uintptr_t>(&__ehdr_start);
}

// The tags of the packed relative relocations, which the kernel's headers don't
// define: DT_RELRSZ and DT_RELR in the gABI.
constexpr Elf64_Sxword dt_relrsz = 35;
constexpr Elf64_Sxword dt_relr = 36;

// The kernel relocates nothing: the image's relative relocations, RELA or packed
// (RELR), are applied here before anything reads an address. A REL table or an
// entry of another type would leave addresses unrelocated, so it traps. Entry
// sizes are ELF64's and not read. Run once, it is compiled for size, as cold.
// The tags it reads are the gABI's first 37, so the dynamic section is read into
// a table indexed by tag, with a bit for each tag present: a chain of tests
// instead becomes a jump table of every tag between, in some compilers' hands.
// Out of line, the table's room is taken back before the program runs, instead
// of staying in start-up's frame, which lasts as long as the process.
__attribute__((no_stack_protector, cold, noinline)) void relocate() noexcept
{
	const std::uintptr_t base = load_address();
	constexpr std::size_t tags = dt_relr + 1;
	std::array<std::uintptr_t, tags> value; // NOLINT(*-member-init): read only where present.
	std::uint64_t present = 0;
	for (const Elf64_Dyn *d = &_DYNAMIC[0]; d->d_tag != DT_NULL; ++d) {
		const auto tag = static_cast<std::uint64_t>(d->d_tag);
		if (tag < tags) {
			value[tag] = d->d_un.d_val; // NOLINT(*-constant-array-index)
			present |= std::uint64_t{1} << tag;
		}
	}
	const auto has = [present](Elf64_Sxword tag) { return ((present >> tag) & 1) != 0; };
	if (has(DT_REL) || has(DT_RELSZ))
		arch::trap();
	const std::uintptr_t rela = has(DT_RELA) ? value[DT_RELA] : 0;
	const std::uintptr_t rela_size = has(DT_RELASZ) ? value[DT_RELASZ] : 0;
	const std::uintptr_t relr = has(dt_relr) ? value[dt_relr] : 0;
	const std::uintptr_t relr_size = has(dt_relrsz) ? value[dt_relrsz] : 0;
	const auto *entry = reinterpret_cast<const Elf64_Rela *>(base + rela);
	const auto *entries_end = reinterpret_cast<const Elf64_Rela *>(base + rela + rela_size);
	for (; entry < entries_end; ++entry) {
		if (ELF64_R_TYPE(entry->r_info) != arch::relative)
			arch::trap();
		*reinterpret_cast<std::uintptr_t *>(base + entry->r_offset) =
			base + static_cast<std::uintptr_t>(entry->r_addend);
	}
	// A packed entry with its lowest bit clear is the offset of a word to
	// relocate; one with it set is a bitmap of the 63 words that follow the last
	// one relocated, lowest bit first.
	constexpr std::size_t bitmap_words = 63;
	const auto *packed = reinterpret_cast<const Elf64_Addr *>(base + relr);
	const auto *packed_end = reinterpret_cast<const Elf64_Addr *>(base + relr + relr_size);
	std::uintptr_t *where = nullptr;
	for (; packed < packed_end; ++packed) {
		if ((*packed & 1) == 0) {
			where = reinterpret_cast<std::uintptr_t *>(base + *packed);
			*where++ += base;
			continue;
		}
		// A bitmap follows a word that was relocated, or the table is not one.
		if (where == nullptr)
			arch::trap();
		std::uintptr_t *word = where;
		for (Elf64_Addr bits = *packed >> 1; bits != 0; bits >>= 1, ++word) {
			if ((bits & 1) != 0)
				*word += base;
		}
		where += bitmap_words;
	}
}

// The canary is the first 8 of the kernel's random bytes (AT_RANDOM), lowest byte
// zeroed against string overruns, as glibc takes it. Without them it would be a
// constant, so start-up traps.
__attribute__((no_stack_protector)) void set_canary(
	arch::CanaryHome &home, const unsigned char *random) noexcept
{
	constexpr std::uintptr_t lowest_byte = 0xff;
	if (random == nullptr)
		arch::trap();
	std::uintptr_t canary = 0;
	__builtin_memcpy(&canary, random, sizeof canary);
	arch::set_canary(home, canary & ~lowest_byte);
}

// Makes RELRO read-only, as a loader does. ld ends it on a page boundary; its
// first page may hold what precedes it, read-only already. No page size
// (AT_PAGESZ), no RELRO segment (-z relro) or a refusing mprotect would leave
// the tables writable, so each traps.
void seal_relro(std::uintptr_t page_size) noexcept
{
	if (page_size == 0)
		arch::trap();
	const std::uintptr_t base = load_address();
	const auto *phdr = reinterpret_cast<const Elf64_Phdr *>(base + __ehdr_start.e_phoff);
	bool found = false;
	for (std::size_t i = 0; i < __ehdr_start.e_phnum; ++i) {
		if (phdr[i].p_type != PT_GNU_RELRO)
			continue;
		found = true;
		const std::uintptr_t start = base + phdr[i].p_vaddr;
		const std::uintptr_t first = start & ~(page_size - 1);
		const std::uintptr_t last = (start + phdr[i].p_memsz) & ~(page_size - 1);
		if (last > first && call(__NR_mprotect, first, last - first, PROT_READ) != 0)
			arch::trap();
	}
	if (!found)
		arch::trap();
}

}

}

// _start passes the initial stack: argc, argv and a null, envp and a null, then
// the auxiliary vector. This never returns, so its frame keeps what the process
// needs to the end. Start-up is whole or traps before the program runs. Nothing
// before the canary may carry the stack protector, nor call what does: locals
// stay uninitialised, since clearing them may be a call to memset. It runs once,
// and is cold, so that the compilers lay it and what it inlines out for size.
extern "C" [[noreturn, gnu::visibility("hidden"), gnu::used]]
__attribute__((no_stack_protector, cold)) void vandril_start(const std::uintptr_t *stack) noexcept
{
	const auto argc = static_cast<std::size_t>(stack[0]);
	const auto *argv = reinterpret_cast<const char *const *>(stack + 1);
	const char *const *envp = argv + argc + 1;
	const char *const *end = envp;
	while (*end != nullptr)
		++end;
	const vandril::sys::Auxiliary auxiliary =
		vandril::sys::read_auxiliary(reinterpret_cast<const std::uintptr_t *>(end + 1));
	vandril::sys::relocate();
	vandril::sys::arch::CanaryHome home; // NOLINT(*-member-init)
	vandril::sys::set_canary(home, auxiliary.random);
	vandril::sys::seal_relro(auxiliary.page_size);
	vandril::sys::exit_group(vandril::frame({argv, argc}, envp));
}
// NOLINTEND(*-pointer-arithmetic, *-reinterpret-cast, *-int-to-ptr, *-union-access)

// What the compiler may call on its own: copies, fills and comparisons of
// memory, and the stack protector's verdict. They are defined here, so that a
// call to anything else of the C library fails the link. They are plain loops,
// which the build keeps the compiler from turning back into calls of themselves.
// Start-up may call them before the canary is stored, so they carry no stack
// protector, and they use nothing but pointers, which no build instruments.
// Calls to them may first appear in link-time code generation, after the linker
// decided what is referenced: they are kept whether or not anything calls them.
// They are cold, so compiled for size, as what the program calls seldom if at all.
// NOLINTBEGIN(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp, *-easily-swappable-parameters)
// NOLINTBEGIN(*-pointer-arithmetic)
extern "C" {

[[gnu::used]] __attribute__((no_stack_protector, cold)) void *memcpy(
	void *dest, const void *src, std::size_t n) noexcept
{
	auto *to = static_cast<unsigned char *>(dest);
	const auto *from = static_cast<const unsigned char *>(src);
	for (std::size_t i = 0; i < n; ++i)
		to[i] = from[i];
	return dest;
}

[[gnu::used]] __attribute__((no_stack_protector, cold)) void *memmove(
	void *dest, const void *src, std::size_t n) noexcept
{
	const auto to = reinterpret_cast<std::uintptr_t>(dest); // NOLINT(*-reinterpret-cast)
	const auto from = reinterpret_cast<std::uintptr_t>(src); // NOLINT(*-reinterpret-cast)
	if (to <= from || to - from >= n)
		return memcpy(dest, src, n);
	// The destination overlaps from above: copy backwards from the last byte.
	auto *d = static_cast<unsigned char *>(dest);
	const auto *s = static_cast<const unsigned char *>(src);
	for (std::size_t i = n; i > 0; --i)
		d[i - 1] = s[i - 1];
	return dest;
}

[[gnu::used]] __attribute__((no_stack_protector, cold)) void *memset(
	void *dest, int c, std::size_t n) noexcept
{
	auto *to = static_cast<unsigned char *>(dest);
	for (std::size_t i = 0; i < n; ++i)
		to[i] = static_cast<unsigned char>(c);
	return dest;
}

[[gnu::used]] __attribute__((no_stack_protector, cold)) int memcmp(
	const void *a, const void *b, std::size_t n) noexcept
{
	const auto *x = static_cast<const unsigned char *>(a);
	const auto *y = static_cast<const unsigned char *>(b);
	for (std::size_t i = 0; i < n; ++i) {
		if (x[i] != y[i])
			return x[i] < y[i] ? -1 : 1;
	}
	return 0;
}

// A smashed stack ends the process at once, by the architecture's trap.
[[noreturn, gnu::used]] void __stack_chk_fail() noexcept
{
	vandril::sys::arch::trap();
}
}
// NOLINTEND(*-pointer-arithmetic)
// NOLINTEND(*-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp, *-easily-swappable-parameters)

// libstdc++ checks the preconditions of its containers and views in unoptimised
// builds (since GCC 15) and wherever _GLIBCXX_ASSERTIONS is defined, and calls this
// when one fails. A broken precondition ends the process as a smashed stack does.
// The name and the namespace are libstdc++'s, and so are the calls, which only
// its headers make; they declare it noreturn as a GNU attribute, as this does.
// NOLINTBEGIN(cert-dcl*, *-reserved-identifier, misc-use-internal-linkage)
namespace std {

// cppcheck-suppress unusedFunction
__attribute__((noreturn, used)) void __glibcxx_assert_fail(const char * /*file*/, int /*line*/,
	const char * /*function*/, const char * /*condition*/) noexcept
{
	vandril::sys::arch::trap();
}

}
// NOLINTEND(cert-dcl*, *-reserved-identifier, misc-use-internal-linkage)
