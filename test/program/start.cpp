#include "process.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The freestanding start-up, through a probe program that replaces the frame.
namespace vandril::test {
namespace {

// The probe as built, and where the linker packs relative relocations for this
// processor, a variant linked with them packed (-z pack-relative-relocs), whose
// table start-up decodes.
const char *probe_path()
{
	return tested_start_probe().c_str();
}
#ifdef VANDRIL_PACKED_START_PROBE
const char *packed_probe_path()
{
	return tested_packed_start_probe().c_str();
}
#endif

// The arguments are read into the launch's own strings, so that no container
// of them is built and destroyed per call: GCC 16 at -O2 takes the destruction
// of such a temporary vector, inlined, for a free of a stack address.
Launch probe_launch(const char *program, std::initializer_list<std::string_view> args)
{
	Launch launch;
	launch.program = program;
	launch.args.assign(1, "start_probe");
	for (const std::string_view arg : args)
		launch.args.emplace_back(arg);
	return launch;
}

Result probe(std::initializer_list<std::string_view> args)
{
	return run(probe_launch(probe_path(), args));
}

// The probes that a test runs on.
std::vector<const char *> probes()
{
#ifdef VANDRIL_PACKED_START_PROBE
	return {probe_path(), packed_probe_path()};
#else
	return {probe_path()};
#endif
}

// The probe's image, read whole, and the file offsets of what start-up reads in
// memory: its dynamic section and its RELA table.
struct Image {
	std::string bytes;

	template <typename T> T at(std::size_t offset) const
	{
		T value{};
		if (offset + sizeof value <= bytes.size())
			std::memcpy(&value, bytes.data() + offset, sizeof value);
		return value;
	}
	template <typename T> void put(std::size_t offset, const T &value)
	{
		std::memcpy(bytes.data() + offset, &value, sizeof value);
	}
	std::vector<Elf64_Phdr> segments() const
	{
		const auto header = at<Elf64_Ehdr>(0);
		std::vector<Elf64_Phdr> found;
		for (std::size_t i = 0; i < header.e_phnum; ++i)
			found.push_back(at<Elf64_Phdr>(header.e_phoff + i * sizeof(Elf64_Phdr)));
		return found;
	}
	// The file offset of an address in a loaded segment, or 0.
	std::size_t offset_of(std::uint64_t address) const
	{
		for (const Elf64_Phdr &p : segments()) {
			if (p.p_type == PT_LOAD && address >= p.p_vaddr &&
				address < p.p_vaddr + p.p_filesz)
				return address - p.p_vaddr + p.p_offset;
		}
		return 0;
	}
	// The file offset of the dynamic entry with the tag, or 0.
	std::size_t dynamic_entry(Elf64_Sxword tag) const
	{
		for (const Elf64_Phdr &p : segments()) {
			if (p.p_type != PT_DYNAMIC)
				continue;
			for (std::size_t d = p.p_offset; d + sizeof(Elf64_Dyn) <= bytes.size();
				d += sizeof(Elf64_Dyn)) {
				const auto entry = at<Elf64_Dyn>(d);
				if (entry.d_tag == tag)
					return d;
				if (entry.d_tag == DT_NULL)
					break;
			}
		}
		return 0;
	}
};

// The two 64-bit words that a probe mode writes, in the processor's order.
std::pair<std::uint64_t, std::uint64_t> two_words(const Result &result)
{
	std::uint64_t first = 0;
	std::uint64_t second = 0;
	std::memcpy(&first, result.out.data(), sizeof first);
	std::memcpy(&second, result.out.data() + sizeof first, sizeof second);
	return {first, second};
}

Image read_probe(const char *path)
{
	Image image;
	if (std::FILE *file = std::fopen(path, "rb")) {
		char chunk[4096];
		for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
			image.bytes.append(chunk, n);
		std::fclose(file);
	}
	return image;
}

// An executable copy of an image, removed with the fixture.
class Copy {
public:
	explicit Copy(const Image &image)
	    : path_(testing::TempDir() + "start_probe." + std::to_string(::getpid()))
	{
		std::ofstream(path_, std::ios::binary) << image.bytes;
		::chmod(path_.c_str(), 0755);
	}
	Copy(const Copy &) = delete;
	Copy &operator=(const Copy &) = delete;
	~Copy() { std::remove(path_.c_str()); }
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

// Runs a patched copy of the probe's image, which must end by the trap before
// writing anything.
void expect_trap_in_copy(const Image &image, const char *what)
{
	SCOPED_TRACE(what);
	const Copy copy(image);
	const Result result = run(probe_launch(copy.path().c_str(), {"table", "1"}));
	ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
	EXPECT_EQ(WTERMSIG(result.wait_status), SIGILL);
	EXPECT_EQ(result.out, "");
}

// A copy unpatched reads its relocated table, so what fails in a patched one
// is the patch.
void expect_unpatched_copy_runs(const Image &image)
{
	const Copy copy(image);
	const Result result = run(probe_launch(copy.path().c_str(), {"table", "1"}));
	EXPECT_TRUE(result.exited_with(0)) << result.describe();
	EXPECT_EQ(result.out, "one");
}

constexpr Elf64_Sxword dt_relrsz = 35;
constexpr Elf64_Sxword dt_relr = 36;

// The file offset of a relocation table that the dynamic section names with a
// size other than zero, or 0.
std::size_t table_offset(const Image &image, Elf64_Sxword address_tag, Elf64_Sxword size_tag)
{
	const std::size_t address = image.dynamic_entry(address_tag);
	const std::size_t size = image.dynamic_entry(size_tag);
	if (address == 0 || size == 0 || image.at<Elf64_Dyn>(size).d_un.d_val == 0)
		return 0;
	return image.offset_of(image.at<Elf64_Dyn>(address).d_un.d_ptr);
}

// A relocation table that start-up can't apply ends the process by the trap
// before any address is read, rather than leaving addresses unrelocated: the
// probe's image with its dynamic section naming a REL table, with a RELA entry
// of no type, or with a packed table that begins with a bitmap, whichever table
// each probe's linker wrote.
TEST(Start, UnappliedRelocationsEndTheProcess)
{
	for (const char *path : probes()) {
		SCOPED_TRACE(path);
		const Image probe_image = read_probe(path);
		const std::size_t debug = probe_image.dynamic_entry(DT_DEBUG);
		const std::size_t rela = table_offset(probe_image, DT_RELA, DT_RELASZ);
		const std::size_t relr = table_offset(probe_image, dt_relr, dt_relrsz);
		ASSERT_NE(debug, 0u) << "no DT_DEBUG in " << path;
		ASSERT_TRUE(rela != 0 || relr != 0) << "no relocations in " << path;
		using Patch = void (*)(Image &, std::size_t);
		struct Case {
			const char *name;
			std::size_t offset;
			Patch patch;
		};
		const Case cases[] = {
			{"a REL table", debug,
				[](Image &image, std::size_t at) {
					image.put(at,
						Elf64_Dyn{.d_tag = DT_REL, .d_un = {.d_ptr = 0}});
				}},
			{"a REL table's size", debug,
				[](Image &image, std::size_t at) {
					image.put(at,
						Elf64_Dyn{.d_tag = DT_RELSZ, .d_un = {.d_val = 0}});
				}},
			{"a relocation of no type", rela,
				[](Image &image, std::size_t at) {
					auto entry = image.at<Elf64_Rela>(at);
					entry.r_info = ELF64_R_INFO(ELF64_R_SYM(entry.r_info), 0);
					image.put(at, entry);
				}},
			{"a packed table that begins with a bitmap", relr,
				[](Image &image, std::size_t at) {
					image.put(at, image.at<Elf64_Addr>(at) | 1);
				}}};
		expect_unpatched_copy_runs(probe_image);
		for (const Case &c : cases) {
			if (c.offset == 0)
				continue;
			Image image = probe_image;
			c.patch(image, c.offset);
			expect_trap_in_copy(image, c.name);
		}
	}
}

// The packed probe's table has what the walk over it must get right: address
// entries after a gap, and bitmaps that follow one another, so that the walk
// steps from one to the next, with bits clear among those set.
#ifdef VANDRIL_PACKED_START_PROBE
TEST(Start, PackedTableSpansSeveralBitmaps)
{
	const Image image = read_probe(packed_probe_path());
	const std::size_t relr = table_offset(image, dt_relr, dt_relrsz);
	ASSERT_NE(relr, 0u) << "no packed relocations in " << packed_probe_path();
	const std::size_t size = image.at<Elf64_Dyn>(image.dynamic_entry(dt_relrsz)).d_un.d_val;
	std::size_t addresses = 0;
	std::size_t longest_run = 0;
	bool bits_clear = false;
	for (std::size_t at = relr, run = 0; at < relr + size; at += sizeof(Elf64_Addr)) {
		const auto entry = image.at<Elf64_Addr>(at);
		if ((entry & 1) == 0) {
			++addresses;
			run = 0;
			continue;
		}
		longest_run = std::max(longest_run, ++run);
		// Bits clear below the highest one set.
		const Elf64_Addr bits = entry >> 1;
		bits_clear = bits_clear || (bits & (bits + 1)) != 0;
	}
	EXPECT_GE(addresses, 2u);
	EXPECT_GE(longest_run, 2u);
	EXPECT_TRUE(bits_clear);
}
#endif

// Every address of the probe's longer table is relocated, in each probe.
TEST(Start, EveryAddressIsRelocated)
{
	for (const char *path : probes()) {
		SCOPED_TRACE(path);
		const Result result = run(probe_launch(path, {"pointers"}));
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_GT(result.out.size(), 2 * 63u);
		EXPECT_EQ(result.out, std::string(result.out.size(), '.'));
	}
}

// Start-up seals RELRO or ends the process by the trap: the probe's image with
// no RELRO segment, and with one that reaches past what is mapped, which
// mprotect refuses. The kernel loads both alike, since it reads no RELRO.
TEST(Start, UnsealedRelroEndsTheProcess)
{
	const Image probe_image = read_probe(probe_path());
	const auto header = probe_image.at<Elf64_Ehdr>(0);
	std::size_t relro = 0;
	for (std::size_t i = 0; i < header.e_phnum; ++i) {
		const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
		if (probe_image.at<Elf64_Phdr>(at).p_type == PT_GNU_RELRO)
			relro = at;
	}
	ASSERT_NE(relro, 0u) << "no RELRO segment in " << probe_path();
	expect_unpatched_copy_runs(probe_image);
	Image image = probe_image;
	auto segment = probe_image.at<Elf64_Phdr>(relro);
	segment.p_type = PT_NULL;
	image.put(relro, segment);
	expect_trap_in_copy(image, "no RELRO segment");
	segment = probe_image.at<Elf64_Phdr>(relro);
	segment.p_memsz += std::uint64_t{1} << 40;
	image.put(relro, segment);
	expect_trap_in_copy(image, "a RELRO segment past what is mapped");
}

// The canary comes from the kernel's random bytes, as glibc takes it: their
// first eight with the lowest byte zeroed. So it differs from run to run.
TEST(Start, CanaryIsRandomPerProcess)
{
	std::set<std::uint64_t> seen;
	for (int i = 0; i < 5; ++i) {
		const Result result = probe({"canary"});
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		ASSERT_EQ(result.out.size(), 2 * sizeof(std::uint64_t));
		const auto [canary, random] = two_words(result);
		EXPECT_EQ(canary, random & ~std::uint64_t{0xff});
		EXPECT_NE(canary, 0u);
		seen.insert(canary);
	}
	EXPECT_EQ(seen.size(), 5u);
}

// No frame between _start and the probe's realigns the stack, start-up's
// included: so the probe's frame is aligned as the ABI requires only if _start
// aligned the stack at its call.
TEST(Start, StackIsAlignedAsTheAbiRequires)
{
	const Result result = probe({"frame"});
	ASSERT_TRUE(result.exited_with(0)) << result.describe();
	EXPECT_EQ(result.out, std::string(1, '\0'));
}

// The compiler may leave addresses in tables, which the kernel doesn't relocate:
// the start-up does, before anything reads them, then makes them read-only.
TEST(Start, AddressTablesAreRelocatedThenReadOnly)
{
	for (const char *path : probes()) {
		SCOPED_TRACE(path);
		for (const auto &[index, entry] :
			{std::pair{"0", "zero"}, {"1", "one"}, {"2", "two"}}) {
			const Result result = run(probe_launch(path, {"table", index}));
			EXPECT_TRUE(result.exited_with(0)) << result.describe();
			EXPECT_EQ(result.out, entry);
		}
		const Result result = run(probe_launch(path, {"overwrite"}));
		ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
		EXPECT_EQ(WTERMSIG(result.wait_status), SIGSEGV);
	}
}

// The action that the program gives SIGPIPE and SIGIO has an empty mask and no
// flags but the restorer that x86-64's kernel requires (SA_RESTORER, 0x04000000
// in its asm/signal.h); arm64's and riscv's kernels return from a handler through
// their vDSO. SA_RESTART in particular stays off. The probe's processor is its
// ELF header's.
TEST(Start, SignalActionHasNoFlagsButTheRestorer)
{
	constexpr std::uint64_t sa_restorer = 0x04000000;
	const auto header = read_probe(probe_path()).at<Elf64_Ehdr>(0);
	ASSERT_TRUE(header.e_machine == EM_X86_64 || header.e_machine == EM_AARCH64 ||
		header.e_machine == EM_RISCV)
		<< "machine " << header.e_machine;
	const Result result = probe({"action"});
	ASSERT_TRUE(result.exited_with(0)) << result.describe();
	ASSERT_EQ(result.out.size(), 2 * sizeof(std::uint64_t));
	const auto [flags, mask] = two_words(result);
	EXPECT_EQ(flags, header.e_machine == EM_X86_64 ? sa_restorer : 0) << std::hex << flags;
	EXPECT_EQ(mask, 0u) << std::hex << mask;
}

// The kernel always passes its page size (AT_PAGESZ) and 16 random bytes
// (AT_RANDOM). A process started without either, as a tracer can start one,
// would leave RELRO unsealed or take a constant canary: start-up ends it by the
// trap instead, having written nothing. One started without an entry that
// start-up doesn't read runs as any other. An emulator builds the vector itself,
// so these runs are native only.
#ifndef VANDRIL_EMULATED
TEST(Start, MissingAuxiliaryEntriesEndTheProcess)
{
	if (!tracing_allowed()) {
		const std::string reason = "this environment refuses ptrace, which these runs need";
		if (!may_skip())
			GTEST_FAIL() << reason << ", and VANDRIL_CI is set";
		GTEST_SKIP() << reason;
	}
	struct Case {
		unsigned long type;
		const char *name;
		bool refused;
	};
	for (const Case &c : {Case{AT_PAGESZ, "AT_PAGESZ", true},
		     Case{AT_RANDOM, "AT_RANDOM", true}, Case{AT_EXECFN, "AT_EXECFN", false}}) {
		SCOPED_TRACE(c.name);
		Launch launch = probe_launch(probe_path(), {"table", "1"});
		launch.hidden_auxiliary = {c.type};
		const Result result = run(launch);
		if (!c.refused) {
			EXPECT_TRUE(result.exited_with(0)) << result.describe();
			EXPECT_EQ(result.out, "one");
			continue;
		}
		ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
		EXPECT_EQ(WTERMSIG(result.wait_status), SIGILL);
		EXPECT_EQ(result.out, "");
	}
}
#endif

// The probe, started with SIGILL at its default and then ignored, ends by the
// trap each time, having written nothing.
void expect_trap(std::initializer_list<std::string_view> args)
{
	for (const bool ignored : {false, true}) {
		SCOPED_TRACE(ignored ? "SIGILL ignored" : "SIGILL default");
		Launch launch = probe_launch(probe_path(), args);
		if (ignored)
			launch.ignored.push_back(SIGILL);
		const Result result = run(launch);
		ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
		EXPECT_EQ(WTERMSIG(result.wait_status), SIGILL);
		EXPECT_EQ(result.out, "");
	}
}

// A copy that stays in its buffer returns; one that runs over the canary ends
// the process by signal at once, before the overwritten return address is used,
// whether or not SIGILL was ignored when it started.
TEST(Start, StackSmashingEndsTheProcess)
{
	EXPECT_TRUE(probe({"copy", "fits"}).exited_with(0));
	expect_trap({"copy", std::string(64, 'x')});
}

// The probe is built with the library's own checks of its preconditions: an
// index out of range ends the process as a smashed stack does, by the trap,
// before the byte is read.
TEST(Start, BrokenLibraryPreconditionEndsTheProcess)
{
	const Result fits = probe({"index", "2"});
	EXPECT_TRUE(fits.exited_with(0)) << fits.describe();
	EXPECT_EQ(fits.out, "c");
	expect_trap({"index", "3"});
}

// The memory functions that the compiler may call, against the C library's on
// the same bytes: overlaps in both directions, lengths 0, 1 and odd, and the
// sign of a comparison, whose bytes count as unsigned.
TEST(Start, MemoryFunctionsMatchTheCLibrary)
{
	std::string alphabet;
	for (char c = 'a'; c <= 'z'; ++c)
		alphabet += c;
	const std::string dots(alphabet.size(), '.');
	struct Case {
		const char *function;
		std::size_t a, b, n;
	};
	for (const Case &c : {Case{"memmove", 2, 0, 7}, Case{"memmove", 0, 2, 7},
		     Case{"memmove", 1, 0, 25}, Case{"memmove", 0, 1, 25}, Case{"memmove", 5, 5, 3},
		     Case{"memmove", 3, 9, 0}, Case{"memmove", 9, 3, 1}, Case{"memcpy", 0, 25, 1},
		     Case{"memcpy", 4, 13, 13}, Case{"memcpy", 7, 0, 0}, Case{"memset", 3, 5, 0xab},
		     Case{"memset", 0, 1, 0x1ff}, Case{"memset", 25, 1, 0x7a},
		     Case{"memset", 10, 0, 0x41}, Case{"memset", 0, 26, 0}}) {
		SCOPED_TRACE(std::string{c.function} + " " + std::to_string(c.a) + " " +
			std::to_string(c.b) + " " + std::to_string(c.n));
		std::string expected = std::string{c.function} == "memmove" ? alphabet : dots;
		if (std::string{c.function} == "memmove")
			std::memmove(expected.data() + c.a, expected.data() + c.b, c.n);
		else if (std::string{c.function} == "memcpy")
			std::memcpy(expected.data() + c.a, alphabet.data() + c.b, c.n);
		else
			std::memset(expected.data() + c.a, static_cast<int>(c.n), c.b);
		const Result result = probe({c.function, std::to_string(c.a), std::to_string(c.b),
			std::to_string(c.n)});
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.out, expected);
	}
	struct Comparison {
		std::string a, b;
		std::size_t n;
		const char *sign;
	};
	for (const Comparison &c :
		{Comparison{"abc", "abd", 3, "-"}, {"abd", "abc", 3, "+"}, {"abc", "abd", 2, "0"},
			{"abc", "xyz", 0, "0"}, {"q", "q", 1, "0"}, {"\x80", "\x7f", 1, "+"},
			{"\x7f", "\x80", 1, "-"}, {"abcdefg", "abcdefh", 7, "-"}}) {
		SCOPED_TRACE(c.a + " " + c.b + " " + std::to_string(c.n));
		const Result result = probe({"memcmp", c.a, c.b, std::to_string(c.n)});
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.out, c.sign);
	}
}

}
}
