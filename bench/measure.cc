// Runs one command and prints its wall time, its CPU time (user plus
// system) and its user time in nanoseconds, its peak resident memory in
// KiB and its exit status, on one line. Small and static, so the peak of
// the child is its own and not a copy of a large parent's.
//
//   measure CMD [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  timespec start;
  timespec stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  clock_gettime(CLOCK_MONOTONIC, &stop);
  const long long ns = (stop.tv_sec - start.tv_sec) * 1000000000LL + (stop.tv_nsec - start.tv_nsec);
  const auto micros = [](const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; };
  const long long user_us = micros(usage.ru_utime);
  const long long cpu_us = user_us + micros(usage.ru_stime);
  std::printf("%lld %lld %lld %ld %d\n", ns, cpu_us * 1000, user_us * 1000, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}
