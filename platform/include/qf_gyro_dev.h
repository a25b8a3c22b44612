// Requests of the gyro driver "/dev/BMI160": it samples the BMI160's angular rates into a ring
// in a block of platform memory that the caller hands it, and answers a time range with up to
// two segments of that ring.
#pragma once

#include <cstddef>
#include <cstdint>

// The ring in the shared block: raw counts (131.072 per degree per second) and time stamps.
constexpr uint32_t GYRO_RING_SAMPLES = 1000;
constexpr uint32_t GYRO_BLOCK_BYTES = 20000;
constexpr uint32_t GYRO_RING_X = 0, GYRO_RING_Y = 4000, GYRO_RING_Z = 8000, GYRO_RING_PTS = 12000;  // byte offsets

struct gyro_buf_desc_s {
    uint32_t u32Samples;  // ring length (1000)
    uint32_t u32PhyAddr;  // the block
    void *pVirtAddr;
    uint32_t u32Size;     // 20000
};
static_assert(sizeof(void *) != 4 || sizeof(gyro_buf_desc_s) == 16);

struct gyro_segment_s {
    uint32_t u32XPhyAddr;   // int32_t counts
    uint32_t u32YPhyAddr;
    uint32_t u32ZPhyAddr;
    uint32_t u32PtsPhyAddr; // uint64_t us
    uint32_t u32Num;
};

struct gyro_info_s {
    gyro_segment_s astSeg[2];
    uint64_t u64BeginPts;
    uint64_t u64EndPts;
};
static_assert(sizeof(gyro_info_s) == 56);
static_assert(offsetof(gyro_info_s, u64BeginPts) == 40);

enum : unsigned long {
    IOCTL_CMD_START_GYRO = 0xC0040A00,
    IOCTL_CMD_STOP_GYRO = 0xC0040A01,
    IOCTL_CMD_INIT_BUF = 0xC0040A0A,
    IOCTL_CMD_GET_GYRO_DATA = 0xC0040A0B,
    IOCTL_CMD_RELEASE_BUF = 0xC0040A0C,
    IOCTL_CMD_DEINIT_BUF = 0xC0040A0D,
};
