/* The least a process can do to answer on aarch64: one write and an exit,
 * without a C library. The system call's number is in x8, its arguments in
 * x0-x2; write is 64 and exit_group 94 in the generic table. VANDRIL_REPLY is
 * vandril's version reply, which bench/startup-emulated passes in. */
static const char reply[] = VANDRIL_REPLY;

void _start(void)
{
	register long x0 __asm__("x0") = 1;
	register const char *x1 __asm__("x1") = reply;
	register long x2 __asm__("x2") = sizeof reply - 1;
	register long x8 __asm__("x8") = 64;
	__asm__ volatile("svc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
	x0 = 0;
	x8 = 94;
	__asm__ volatile("svc #0" : : "r"(x0), "r"(x8) : "memory");
	__builtin_unreachable();
}
