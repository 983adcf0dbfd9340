/* The least a process can do to answer: one write and an exit, without a C library.
 * VANDRIL_REPLY is vandril's version reply, which bench/startup passes in. */
static const char reply[] = VANDRIL_REPLY;

void _start(void)
{
	long ret;
	__asm__ volatile("syscall"
		: "=a"(ret)
		: "a"(1L), "D"(1L), "S"(reply), "d"(sizeof reply - 1)
		: "rcx", "r11", "memory");
	__asm__ volatile("syscall" : : "a"(231L), "D"(0L) : "rcx", "r11", "memory");
	__builtin_unreachable();
}
