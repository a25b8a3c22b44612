// FAC: the factory command set ('Q' frames while debug mode is on). It keeps the production
// record "/qf/fac/fac_opt.txt", writes configuration lines into "/qf/app/config", reports the
// software version, and hands calibration and centre-cross commands to the blocks, answering
// most of them with 'Q', the command byte and a fixed-format reply.
//
// factory.cpp         entries, dispatch, the block commands and their replies
// factory_record.cpp  the production-record dialogue and the configuration lines
// factory_version.cpp the version report
#pragma once

#include <cstdint>
#include <vector>

#include "app_attr.h"
#include "block_tables.h"
#include "sys_result.h"

constexpr uint32_t FAC_FRAME_LEN = 128;  // the receive buffer: zero beyond the datagram
constexpr uint32_t FAC_OPT_MAX = 30;
constexpr uint8_t FAC_REPLY_HEAD = 0x51, FAC_OK = 0xF0, FAC_REFUSED = 0xF1;

constexpr const char FAC_OPT_FILE[] = "/qf/fac/fac_opt.txt";
constexpr const char FAC_CONFIG_FILE[] = "/qf/app/config";
constexpr const char FAC_VERSION_CODE[] = "K1020";

struct fac_opt_record_s {
    uint32_t index;   // operation index
    uint32_t worker;  // worker number
    uint32_t flag;    // result flag
};
QF_ASSERT_SIZE(fac_opt_record_s, 12);
constexpr uint32_t FAC_SN_LEN = 12, FAC_NAME_LEN = 20, FAC_RECORDS_AT = FAC_SN_LEN + FAC_NAME_LEN;

extern uint32_t fac_opt_num;
extern uint32_t fac_opt_ary[FAC_OPT_MAX];
extern uint32_t fac_opt_index;
extern uint8_t fac_opt_errflg;
// The channel and the snapshot of the command being served: each receive thread serves its own
// (a calibration may hold one channel for minutes while the other goes on).
extern thread_local uint32_t FacComIndex;
extern thread_local sys_result_s fac_result;
extern fac_ctrl_func_s fac_ctrl_func;

int qf_fac_init(const fac_ctrl_func_s *table);
int qf_fac_cmd(uint32_t channel, const uint8_t *frame, uint32_t len);
int qf_fac_attr_set(const void *record);
int qf_fac_attr_get(void *dest);
int qf_fac_app_unregister(void);

// Sends a reply on the channel of the command being served.
void fac_reply(const std::vector<uint8_t> &bytes);

// The production record and the configuration lines (B1); empties the record (B0); prints it
// (AF).
int fac_opt_dialogue(const uint8_t *frame);
void fac_opt_clear(void);
void fac_opt_print(void);
// The version report (B3).
void F_ReadSoftVen(void);
char HexToChar(uint32_t v);
