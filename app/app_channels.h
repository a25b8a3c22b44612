// The APP block's command channels (UDP 3000 and 3001), the debug frame and the COM sub-block
// that routes private frames to the top blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "block_tables.h"

// com_index: the command channel.
enum com_index : uint32_t { COM_INDEX_3000 = 0, COM_INDEX_3001 = 1 };
constexpr uint16_t QF_APP_PORT_CH0 = 3000;  // the serial bridge's link, loopback only
constexpr uint16_t QF_APP_PORT_CH1 = 3001;
constexpr uint32_t QF_APP_RECV_MAX = 128;   // bytes read of one datagram

// Hands one received datagram (in a zero-filled buffer of QF_APP_RECV_MAX bytes) to its handler
// by its first byte: VISCA 0x80-0x8F, the debug frame 0xFD, and only in debug mode private 0xFE
// and factory 0x51 frames; anything else is ignored.
void qf_app_dispatch(uint32_t channel, const uint8_t *buf, uint32_t len);

// The APP run thread: the VISCA engine's tick for ever (its 10 ms pause lies inside).
void *qf_app_run(void *);

// Debug mode: 1 on, 0 off; off at every start, switched only by a debug frame.
extern std::atomic<uint8_t> u8Debug;

// The debug frame FD: 16 bytes, byte 15 the sum of bytes 0..14. Never answered.
void qf_com_debug(const uint8_t *frame, uint32_t len);

// COM: keeps the four private entries and routes private frames FE by category (byte 1).
int qf_com_init(const com_ctrl_func_s *ctrl);
int qf_com_task(const uint8_t *frame, uint32_t len);
int qf_com_app_unregister(void);

// Sends at most 511 formatted characters (cut to one reply of 255 bytes) on channel 0.
void qf_my_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
