// IMAGE's stabilisation state, shared by its set-up and its gyro path.
#pragma once

#include <cstdint>
#include <mutex>

#include "qf_seam.h"

namespace image_detail {

struct DisCfg_s {
    uint8_t flag;       // byte 0: 1
    uint8_t value;      // byte 1: 2
    uint8_t mode;       // byte 2: DIS mode
    uint8_t enable;     // byte 3
    uint8_t callbacks;  // byte 4: gyro callbacks registered
};

extern DisCfg_s DisCfg;
// Guards DisCfg and the gyro buffers: the gyro callbacks run on the platform's DIS thread.
extern std::mutex dis_mutex;
extern bool dis_in_use;       // the platform holds the gyro buffers (between data and release)
extern qf_cond dis_cond;      // signalled when the platform lets go of them

}  // namespace image_detail
