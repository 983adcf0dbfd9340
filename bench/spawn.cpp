// Interleaved spawn benchmark: starts each command in turn, round after round, with
// standard output on /dev/null, and reports time per spawn and peak memory.
//
// Peak memory is the new image's own high-water mark (VmHWM), read while the child
// is stopped at its exit, the median of many runs. The rusage of a spawned child can't serve: its
// maxrss carries over the resident size of the process it was forked or vforked from.
//
//     spawn [--base LABEL] [--data FILE] ROUNDS 'label=/path/to/program arg...' ...
//
// --base adds a column of each median over that of the command labelled LABEL.
// --data also writes each command's label, median microseconds per spawn and peak
// KiB to FILE, tab-separated, one command a line, for a chart.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Command {
	std::string label;
	std::vector<std::string> words;
	std::vector<char *> argv;
	std::vector<double> micros;
	long peak_kib = 0;
	long long size = 0;
};

double now_micros()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double spawn_once(Command &c, const posix_spawn_file_actions_t &actions)
{
	const double start = now_micros();
	pid_t pid = 0;
	if (posix_spawn(&pid, c.argv[0], &actions, nullptr, c.argv.data(), environ) != 0) {
		std::perror(c.argv[0]);
		std::exit(2);
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	const double elapsed = now_micros() - start;
	// A run that failed took another path than the one being measured.
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		std::fprintf(stderr, "%s did not exit with status 0 (wait status %d)\n",
			c.label.c_str(), status);
		std::exit(2);
	}
	return elapsed;
}

long peak_kib(Command &c)
{
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
		execve(c.argv[0], c.argv.data(), environ);
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
	ptrace(PTRACE_CONT, pid, nullptr, nullptr);
	long peak = -1;
	while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
		if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
			std::ifstream proc{"/proc/" + std::to_string(pid) + "/status"};
			for (std::string key; proc >> key;) {
				if (key == "VmHWM:")
					proc >> peak;
			}
		}
		const int deliver =
			status >> 8 == SIGTRAP || (status >> 16) != 0 ? 0 : WSTOPSIG(status);
		ptrace(PTRACE_CONT, pid, nullptr, deliver);
	}
	return peak;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

double mean(const std::vector<double> &v)
{
	double sum = 0;
	for (double x : v)
		sum += x;
	return sum / static_cast<double>(v.size());
}

}

int main(int argc, char **argv)
{
	const char *data = nullptr;
	const char *base = nullptr;
	for (; argc >= 3; argc -= 2, argv += 2) {
		if (std::strcmp(argv[1], "--data") == 0)
			data = argv[2];
		else if (std::strcmp(argv[1], "--base") == 0)
			base = argv[2];
		else
			break;
	}
	if (argc < 3) {
		std::fprintf(stderr,
			"usage: spawn [--base LABEL] [--data FILE] ROUNDS 'label=program arg...' "
			"...\n");
		return 2;
	}
	char *end = nullptr;
	const long rounds_asked = std::strtol(argv[1], &end, 10);
	if (*argv[1] == '\0' || *end != '\0' || rounds_asked < 1 || rounds_asked > 10000000) {
		std::fprintf(stderr, "spawn: ROUNDS must be a whole number from 1 on, not '%s'\n",
			argv[1]);
		return 2;
	}
	const int rounds = static_cast<int>(rounds_asked);
	std::vector<Command> commands;
	for (int i = 2; i < argc; ++i) {
		const std::string command = argv[i];
		const std::size_t eq = command.find('=');
		Command c;
		c.label = command.substr(0, eq);
		const std::string rest = eq == std::string::npos ? "" : command.substr(eq + 1);
		for (std::size_t pos = 0; pos <= rest.size();) {
			const std::size_t space = std::min(rest.find(' ', pos), rest.size());
			if (space > pos)
				c.words.push_back(rest.substr(pos, space - pos));
			pos = space + 1;
		}
		if (c.label.empty() || c.words.empty()) {
			std::fprintf(stderr, "spawn: '%s' is not 'label=program arg...'\n",
				command.c_str());
			return 2;
		}
		struct stat st{};
		if (stat(c.words[0].c_str(), &st) == 0)
			c.size = st.st_size;
		commands.push_back(std::move(c));
	}
	for (Command &c : commands) {
		for (std::string &w : c.words)
			c.argv.push_back(w.data());
		c.argv.push_back(nullptr);
	}
	const auto base_command = base == nullptr
		? commands.end()
		: std::find_if(commands.begin(), commands.end(),
			  [base](const Command &c) { return c.label == base; });
	if (base != nullptr && base_command == commands.end()) {
		std::fprintf(stderr, "spawn: no command is labelled '%s'\n", base);
		return 2;
	}

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

	for (int round = 0; round < rounds / 10 + 1; ++round)
		for (Command &c : commands)
			spawn_once(c, actions);
	// Each round runs the commands in a new order: a command pays for what the
	// one before it left behind (a large image's teardown, cold caches), so no
	// command may always follow the same one. The seed is fixed, so that runs
	// compare.
	std::vector<std::size_t> order(commands.size());
	std::iota(order.begin(), order.end(), std::size_t{0});
	std::mt19937 random{20261220};
	for (int round = 0; round < rounds; ++round) {
		std::shuffle(order.begin(), order.end(), random);
		for (const std::size_t i : order)
			commands[i].micros.push_back(spawn_once(commands[i], actions));
	}

	// The kernel starts the stack at a random offset, so how many stack pages a
	// run touches varies from run to run: the peak is the median of many runs.
	constexpr int peak_runs = 51;
	for (Command &c : commands) {
		std::vector<double> peaks;
		for (int run = 0; run < peak_runs; ++run)
			peaks.push_back(static_cast<double>(peak_kib(c)));
		c.peak_kib = static_cast<long>(median(peaks));
	}

	std::printf("%d interleaved rounds in shuffled order, standard output on /dev/null\n\n",
		rounds);
	// Each row: its label, its median, its median over the base's where there is
	// one, its mean, its peak and its size.
	const bool ratios = base_command != commands.end();
	const std::string over = ratios ? "/ " + base_command->label : "";
	std::printf("%-22s %10s", "command", "median us");
	if (ratios)
		std::printf(" %10s", over.c_str());
	std::printf(" %10s %9s %11s\n", "mean us", "peak KiB", "size bytes");
	for (const Command &c : commands) {
		std::printf("%-22s %10.1f", c.label.c_str(), median(c.micros));
		if (ratios)
			std::printf(" %10.3f", median(c.micros) / median(base_command->micros));
		std::printf(" %10.1f %9ld %11lld\n", mean(c.micros), c.peak_kib, c.size);
	}
	if (data != nullptr) {
		FILE *file = std::fopen(data, "w");
		if (file == nullptr) {
			std::perror(data);
			return 2;
		}
		for (const Command &c : commands)
			std::fprintf(file, "%s\t%.1f\t%ld\n", c.label.c_str(), median(c.micros),
				c.peak_kib);
		if (std::fclose(file) != 0) {
			std::perror(data);
			return 2;
		}
	}
	return 0;
}
