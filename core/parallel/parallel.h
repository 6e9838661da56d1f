#pragma once
// How many threads a job may use: as many as the CPUs this process may run
// on, which is fewer than the machine has when an affinity mask or a cgroup
// quota says so. TI_THREADS=N overrides it (benchmarks compare counts).
#include <optional>
#include <string>

namespace ti {

// The CPUs this process may use, at least 1; read once and kept.
int usable_cpus();

// How many threads each part of a job uses, all from usable_cpus(): the one
// place where the jobs' thread counts are decided, each with its reason
// (parallel.cpp).
// Threads that open and write entries ahead of the run's own thread, which
// puts them in place in list order.
int read_ahead_workers();
// The same for the mosaic, whose workers only read each entry's headers.
int mosaic_workers();
// Threads (the calling one among them) that paint the mosaic's images a
// band at a time and write the bands in place.
int image_painters();
// Threads (the calling one among them) that make the overview.
int overview_workers();

// The pieces usable_cpus() is made of, apart so that each can be tested.
// The CPUs that a cgroup v2 "cpu.max" line ("QUOTA PERIOD" or "max PERIOD")
// allows, rounded up; nothing when it sets no limit or does not read.
std::optional<int> cpus_from_cpu_max(const std::string& line);
// The tightest cpu.max quota on the way from the process's cgroup up to the
// root, reading "/proc/self/cgroup" and the cgroup file system under `root`.
std::optional<int> cgroup_cpu_limit(const std::string& root = "/sys/fs/cgroup",
                                    const std::string& self_cgroup = "/proc/self/cgroup");
// A TI_THREADS value: a whole number from 1 up; nothing for anything else.
std::optional<int> threads_override(const char* value);

}  // namespace ti
