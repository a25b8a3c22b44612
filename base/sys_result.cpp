// The shared result record and its lock: the ground floor every block publishes its area to.
#include "sys_result.h"

sys_result_s sys_result{};

std::mutex &sys_result_lock()
{
    static std::mutex &m = *new std::mutex;  // never destroyed: used until the process ends
    return m;
}
