// Where GCC's stack protector reads its canary on aarch64 and riscv64: the
// global __stack_chk_guard, through the GOT (on riscv64 by default,
// -mstack-protector-guard=global), so the canary can be stored only once the
// image is relocated. It lies in RELRO, as glibc places it, and is sealed
// read-only with the relocated tables once stored. Included by the headers of
// those processors, which are a part of linux.cpp alone.

#include <cstdint>

// NOLINTBEGIN(*-reserved-identifier, cert-dcl*, *-non-const-global-variables, misc-definitions-*)
extern "C" {
[[gnu::section(".data.rel.ro"), gnu::used]] std::uintptr_t __stack_chk_guard;
}
// NOLINTEND(*-reserved-identifier, cert-dcl*, *-non-const-global-variables, misc-definitions-*)

namespace vandril::sys::arch {

// The global needs no room in start-up's frame.
struct CanaryHome {};

__attribute__((no_stack_protector)) inline void set_canary(
	CanaryHome & /*home*/, std::uintptr_t canary) noexcept
{
	__stack_chk_guard = canary;
}

}
