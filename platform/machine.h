#pragma once

#include <cstdint>

namespace platform {

// The cores this process may use: its CPU affinity (taskset, cpusets), or
// fewer where its control group's CPU quota allows fewer; at least 1.
int UsableCores();

// The memory this process may use: the machine's physical memory, or less
// where its control group's memory limit allows less.
std::uint64_t UsableMemoryBytes();

// What the pictures being converted may hold at most, all together: the
// memory this process may use, less a quarter for the rest of the program and
// the system.
std::uint64_t PictureMemoryBytes();

}  // namespace platform
