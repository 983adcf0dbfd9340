// How a signal handler returns on aarch64 and riscv64: the kernel puts the
// address of the rt_sigreturn trampoline of its vDSO in the link register (x30,
// ra) as it enters the handler, so the action names no restorer of its own and
// its flags stay empty. riscv has no SA_RESTORER at all, and the C library
// leaves it unset on aarch64 too. Included by the headers of those processors,
// which are a part of linux.cpp alone.

namespace vandril::sys::arch {

template <typename Action> void set_restorer(Action & /*action*/) noexcept {}

}
