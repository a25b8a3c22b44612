// The VISCA sub-block of the APP block: the engine behind every datagram whose first byte is
// 0x80..0x8F, its settings mirror and its periodic tick.
//
// Engine state (mirror, defaults, snapshot, reply channel, block entries) is shared by both
// receive threads, menu edits nested inside a command and the APP run thread. It is guarded by
// one recursive lock, visca_engine_lock(): the dispatcher and every tick hold it for their whole
// run, so a command family's handler and a periodic task always run with the lock held and
// need not take it. Code outside the engine that touches engine state takes it first.
//
// ADDING A COMMAND FAMILY
// -----------------------
// A family lives in its own source file and is added by a table, with no edit to the engine:
//
//     #include "visca_engine.h"
//     namespace {
//     int cam_power(const uint8_t *frame, uint32_t len)   // 8x 01 04 00 pp FF
//     {
//         if (len != 6 || (frame[4] != 2 && frame[4] != 3)) return qf_visca_reply(frame[3], VISCA_REPLY_SYNTAX_ERROR);
//         qf_visca_reply(frame[3], VISCA_REPLY_ACK);
//         visca_info.u32Power = frame[4];
//         visca_route(VISCA_BLOCK_VO, frame, len);
//         return qf_visca_reply(frame[3], VISCA_REPLY_COMPLETION);
//     }
//     constexpr visca_family_s families[] = {
//         {VISCA_FAMILY_COMMAND, 0x00, "CAM_Power", cam_power},
//         {VISCA_FAMILY_INQUIRY, 0x00, "CAM_Power", cam_power_inq},
//     };
//     QF_VISCA_FAMILIES(families);
//     }  // namespace
//
// QF_VISCA_FAMILIES registers the table when the program starts (every source of the camera
// core is linked whole). Kinds and their codes:
//   VISCA_FAMILY_COMMAND        8x 01 04 cc ..: code = cc (byte 3). The engine has already answered
//                               Command Buffer Full when both sockets were busy; bytes 3 of 0xE0
//                               or more and codes without a family get no reply at all. The
//                               handler checks length, values and guards and answers through
//                               qf_visca_reply (ACK, Completion, Syntax Error, Not Executable).
//   VISCA_FAMILY_INQUIRY        8x 09 04 cc ..: code = cc. The handler sends its answer with
//                               visca_send(); an inquiry never calls a block and reads only
//                               visca_result and visca_info.
//   VISCA_FAMILY_BLOCK_INQUIRY  8x 09 7E 7E 0p FF (exactly 6 bytes, p <= 5): code = p.
//   VISCA_FAMILY_NO_SOCKET      8x 01 04 cc ..: code = cc, asked first, before the socket check
//                               (a command that holds no socket, such as the baud selector). The
//                               handler returns 1 when the packet was its to take (the engine
//                               then does nothing more), 0 when the common frame goes on.
// The handler gets the packet in a zero-filled frame of VISCA_FRAME_MAX bytes (so it may read any
// byte below VISCA_FRAME_MAX whatever `len` is) and the packet's real length. Its result is
// ignored (but for VISCA_FAMILY_NO_SOCKET). A code may be registered once per kind; a second registration is refused (printed).
// The extension (cc 40) and register (cc 24) families register cc 40 and 24 and sub-dispatch.
//
// ADDING A PERIODIC TASK
// ----------------------
//     constexpr visca_task_s task{1, "preset reply", qf_visca_preset_reply};
//     QF_VISCA_TASK(task);
// Tasks run on the APP run thread every 10 ms, after the snapshot refresh, in ascending `order`.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "app_attr.h"
#include "block_entries.h"
#include "block_tables.h"
#include "hex_text.h"
#include "qf_common.h"
#include "qf_seam.h"
#include "sys_result.h"

// ---- replies ---------------------------------------------------------------------------------
// Type codes of the reply builder.
enum visca_reply_type : uint8_t {
    VISCA_REPLY_LENGTH_ERROR = 1,
    VISCA_REPLY_SYNTAX_ERROR = 2,
    VISCA_REPLY_BUFFER_FULL = 3,
    VISCA_REPLY_CANCELLED = 4,  // first argument: the socket number
    VISCA_REPLY_NO_SOCKET = 5,
    VISCA_REPLY_ACK = 7,
    VISCA_REPLY_COMPLETION = 8,
    VISCA_REPLY_NOT_EXECUTED = 9,  // an ACKed command that could not be carried out: 6y 41 on its socket
    VISCA_REPLY_NOT_EXECUTABLE = 0x41,
};

// Builds the reply of that type, sends it on ViscaComIndex and moves the command sockets.
int qf_visca_reply(uint8_t cmd, uint8_t type);

// A command's hold on the socket its ACK took: the socket and which taking of it.
struct visca_socket_hold {
    uint32_t socket;
    uint32_t take;
};
// The hold of the socket that `visca_socket_now` names (right after an ACK: the one it took).
visca_socket_hold visca_socket_held(void);
// A deferred Completion (h 5z FF on `channel`, the socket freed), sent only while that socket is
// still busy with `cmd` under the same hold: never for a command whose socket an IF_Clear or a
// cancel freed, nor on a socket a later command took. True when it was sent.
bool visca_complete_held(const visca_socket_hold &hold, uint32_t channel, uint8_t cmd);

// Reply header h = 0x80 + 16 x visca_address: 0x90 for address 1. Addresses are 1 to 7.
constexpr uint32_t VISCA_ADDRESS_MIN = 1, VISCA_ADDRESS_MAX = 7;
uint8_t visca_reply_header(void);

// Sends bytes on ViscaComIndex (or on `channel`) through the reply slot; -1 when the slot is
// empty or nothing could be sent.
int visca_send(const uint8_t *bytes, uint32_t len);
int visca_send_on(uint32_t channel, const uint8_t *bytes, uint32_t len);

// ---- engine state (guarded by visca_engine_lock) ---------------------------------------------
extern visca_info_s visca_info;      // the live settings mirror
extern visca_info_s visca_attr;      // the defaults from the APP record
extern sys_result_s visca_result;    // snapshot of sys_result, per packet and per tick
extern uint8_t ViscaComIndex;        // channel of the last VISCA packet
extern visca_ctrl_func_s visca_ctrl_func;

qf_seam_mutex<std::recursive_mutex> &visca_engine_lock();

// Mirror words 3 to 9 (address, socket words, power) belong to the live link: no reload of an
// image into the mirror changes them.
constexpr unsigned VISCA_LINK_WORD_FIRST = 3, VISCA_LINK_WORD_LAST = 9;
// `image` with the live mirror's link words.
visca_info_s visca_mirror_with_live_link(const visca_info_s &image);
// Copies `image` into the live mirror, keeping the live link words.
void visca_mirror_take(const visca_info_s &image);

// ---- block routing and guards ----------------------------------------------------------------
enum visca_block : uint8_t { VISCA_BLOCK_ISP, VISCA_BLOCK_VPSS, VISCA_BLOCK_OSD, VISCA_BLOCK_VO };
// Hands a packet to a top block's VISCA entry; an empty slot is skipped (returns 0). A block
// publishes its result record before it returns, so the snapshot the next packet takes (its
// inquiry, its guard, the save) sees the command's effect once its Completion has gone.
int visca_route(visca_block block, const uint8_t *bytes, uint32_t len);
// Guards of the camera commands: true when the command may run.
bool visca_inhibit_clear(void);    // u32InhibitA and u32InhibitB both 0
bool visca_inhibit_a_clear(void);  // u32InhibitA is 0

// ---- family registration ---------------------------------------------------------------------
constexpr uint32_t VISCA_FRAME_MAX = 64;

enum visca_family_kind : uint8_t {
    VISCA_FAMILY_COMMAND,
    VISCA_FAMILY_INQUIRY,
    VISCA_FAMILY_BLOCK_INQUIRY,
    VISCA_FAMILY_NO_SOCKET,
};

typedef int (*pfn_visca_family_t)(const uint8_t *frame, uint32_t len);

struct visca_family_s {
    visca_family_kind kind;
    uint8_t code;
    const char *name;
    pfn_visca_family_t pfn_handle;
};

// Registers a table of families; 0, or -1 when any row was refused (the others are kept).
int qf_visca_family_register(std::span<const visca_family_s> families);
// The handler registered for a kind and code, or null.
pfn_visca_family_t qf_visca_family_find(visca_family_kind kind, uint8_t code);
// Calls the family registered for (kind, code) with the packet in a zero-filled frame; -1 when
// there is none (or the packet is longer than a frame).
int qf_visca_family_call(visca_family_kind kind, uint8_t code, const uint8_t *bytes, uint32_t len);
// Removes a row (for tests that register their own families).
void qf_visca_family_unregister(visca_family_kind kind, uint8_t code);

struct visca_task_s {
    uint8_t order;
    const char *name;
    void (*pfn_task)(void);
};
int qf_visca_task_register(const visca_task_s &task);

#define QF_VISCA_CONCAT2(a, b) a##b
#define QF_VISCA_CONCAT(a, b) QF_VISCA_CONCAT2(a, b)
#define QF_VISCA_FAMILIES(table)                                                                  \
    [[maybe_unused]] static const bool QF_VISCA_CONCAT(qf_visca_families_, __LINE__) =             \
        (qf_visca_family_register(std::span<const visca_family_s>(table)) == 0)
#define QF_VISCA_TASK(task)                                                                       \
    [[maybe_unused]] static const bool QF_VISCA_CONCAT(qf_visca_task_, __LINE__) =                 \
        (qf_visca_task_register(task) == 0)

// ---- entries ---------------------------------------------------------------------------------
int qf_visca_init(const visca_ctrl_func_s *ctrl);
int qf_visca_cmd(uint32_t channel, const uint8_t *bytes, uint32_t len, sys_result_s *result);
int qf_visca_attr_set(const void *defaults);
int qf_visca_attr_get(void *dest);
int qf_visca_fac(const uint8_t *cmd, uint32_t len);
int qf_visca_run(void);
int qf_visca_app_unregister(void);

// qf_visca_cmd_set (block_entries.h) executes one camera command 8x 01 04 cc .. FF (host
// commands, menu edits): the common frame.
// Answers one inquiry 8x 09 .. FF.
int qf_visca_cmd_inquiry(const uint8_t *bytes, uint32_t len);

// The version inquiry's helper (CharToHex in hex_text.h).
int StrToHex(const char *text, uint8_t *out, size_t cap);
extern const char visca_soft_version[];  // "K1020"

// ---- saved settings --------------------------------------------------------------------------
// Reads (mode 0) or writes (mode 1) the whole 1024-byte image of "/qf/fac/visca.txt". A read
// takes only a file of exactly that size, and gives the words that replies carry their defaults
// when they are out of range (printed); a write replaces the file whole or leaves the old one.
// 0, or -1 with a printed message (a read: no file, or one of another size);
// VISCA_FILE_UNREADABLE from a read of a file that is there but could not be read: the saved
// settings may still be in it, so only a host's own save or reset writes it over.
constexpr int VISCA_FILE_UNREADABLE = -2;
int qf_visca_para_rw(int mode, visca_info_s *image);
// The boot load: the file, or the defaults when its format word differs; then the link words.
int qf_visca_para_init(void);

// Camera reset and custom recall, with their replay to the blocks.
int qf_visca_custom_reset(void);
int qf_visca_custom_recall(void);
