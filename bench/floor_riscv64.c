/* The least a process can do to answer on riscv64: one write and an exit,
 * without a C library. The system call's number is in a7, its arguments in
 * a0-a2; write is 64 and exit_group 94 in the generic table. VANDRIL_REPLY is
 * vandril's version reply, which bench/startup-emulated passes in. */
static const char reply[] = VANDRIL_REPLY;

void _start(void)
{
	register long a0 __asm__("a0") = 1;
	register const char *a1 __asm__("a1") = reply;
	register long a2 __asm__("a2") = sizeof reply - 1;
	register long a7 __asm__("a7") = 64;
	__asm__ volatile("ecall" : "+r"(a0) : "r"(a1), "r"(a2), "r"(a7) : "memory");
	a0 = 0;
	a7 = 94;
	__asm__ volatile("ecall" : : "r"(a0), "r"(a7) : "memory");
	__builtin_unreachable();
}
