// qf_camera: the camera application.
#include <cstdio>

#include "qf_seam.h"
#include "qf_sys.h"

int main()
{
    // Line-buffered so the start-up messages arrive in order when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qf_thread_adopt("qf_camera");
    int r = qf_sys_main();
    if (r != 0) {
        // A combined result can have a zero low byte; the exit status must never read as success.
        std::printf("qf_camera start-up failed: %d\n", r);
        return 1;
    }
    return 0;
}
