/* The least a process can do to answer: one write and an exit, without a C library. */
static const char reply[] = "vandril 0.0.10\n";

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
