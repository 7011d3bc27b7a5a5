// Preloaded into a run to measure what syncing costs it: every call that waits
// for the disk returns at once, as if the data were there.
#include <fcntl.h>
#include <unistd.h>

extern "C" {

int fsync(int) {
    return 0;
}

int fdatasync(int) {
    return 0;
}

int sync_file_range(int, off64_t, off64_t, unsigned int) {
    return 0;
}

}
