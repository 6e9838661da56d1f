#include "core/parallel/parallel.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace ti {
namespace {

std::optional<long long> whole_number(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The CPUs the affinity mask leaves this process.
int affinity_cpus() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int find_usable_cpus() {
  if (const auto forced = threads_override(std::getenv("TI_THREADS"))) return *forced;
  int cpus = affinity_cpus();
#ifndef _WIN32
  if (const auto limit = cgroup_cpu_limit()) cpus = std::min(cpus, *limit);
#endif
  return std::max(cpus, 1);
}

}  // namespace

int usable_cpus() {
  static const int cpus = find_usable_cpus();
  return cpus;
}

// At most 6: past that the workers only contend for the work ahead.
int read_ahead_workers() { return std::clamp(usable_cpus(), 1, 6); }

// One a CPU: reading headers is all waiting on the system, and the run's
// own thread only takes them in turn.
int mosaic_workers() { return usable_cpus(); }

// One a CPU, at most 8: each holds a band of 4 MB, and the bands of 8
// keep the mosaic within 64 MiB however many CPUs there are.
int image_painters() { return std::clamp(usable_cpus(), 1, 8); }

// At most 8: the four images are then read as fast as memory goes.
int overview_workers() { return std::clamp(usable_cpus(), 1, 8); }

std::optional<int> cpus_from_cpu_max(const std::string& line) {
  std::istringstream in(line);
  std::string quota_text, period_text, rest;
  if (!(in >> quota_text >> period_text) || (in >> rest)) return std::nullopt;
  if (quota_text == "max") return std::nullopt;
  const auto quota = whole_number(quota_text);
  const auto period = whole_number(period_text);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  const long long cpus = (*quota + *period - 1) / *period;
  return static_cast<int>(std::min<long long>(cpus, 1 << 16));
}

std::optional<int> cgroup_cpu_limit(const std::string& root, const std::string& self_cgroup) {
  // cgroup v2 names the process's group on the line "0::PATH".
  std::ifstream groups(self_cgroup);
  std::string line, path;
  while (std::getline(groups, line))
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  if (path.empty() || path[0] != '/') return std::nullopt;

  std::optional<int> tightest;
  for (;;) {
    std::ifstream max(root + (path == "/" ? "" : path) + "/cpu.max");
    if (std::getline(max, line))
      if (const auto cpus = cpus_from_cpu_max(line); cpus && (!tightest || *cpus < *tightest))
        tightest = cpus;
    if (path == "/") break;
    const auto slash = path.find_last_of('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return tightest;
}

std::optional<int> threads_override(const char* value) {
  if (value == nullptr) return std::nullopt;
  const auto n = whole_number(value);
  if (!n || *n < 1 || *n > 1024) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace ti
