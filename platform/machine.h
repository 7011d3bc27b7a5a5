#pragma once

namespace platform {

// The cores this process may use: its CPU affinity (taskset, cpusets), or
// fewer where its control group's CPU quota allows fewer; at least 1.
int UsableCores();

}  // namespace platform
