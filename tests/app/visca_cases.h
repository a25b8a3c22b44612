// Families that exist only in the test programs, and the reply sequences both the in-process and
// the UDP tests run through the engine. Each family is a command the link itself cannot make:
//   81 01 04 D0 FF  ACK and never completes (holds its socket)
//   81 01 04 D1 FF  ACK, then Completion
//   81 01 04 D2 FF  Command Not Executable
//   81 01 04 D3 FF  Syntax Error
//   81 09 04 D0 FF  answered h 50 01 FF
#pragma once

#include <string>
#include <vector>

#include "app/visca_engine.h"

namespace visca_test {

inline int fam_hold(const uint8_t *f, uint32_t) { return qf_visca_reply(f[3], VISCA_REPLY_ACK); }
inline int fam_done(const uint8_t *f, uint32_t len)
{
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    visca_route(VISCA_BLOCK_VO, f, len);
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}
inline int fam_refuse(const uint8_t *f, uint32_t) { return qf_visca_reply(f[3], VISCA_REPLY_NOT_EXECUTABLE); }
inline int fam_syntax(const uint8_t *f, uint32_t) { return qf_visca_reply(f[3], VISCA_REPLY_SYNTAX_ERROR); }
inline int inq_test(const uint8_t *, uint32_t)
{
    const uint8_t r[] = {visca_reply_header(), 0x50, 0x01, 0xFF};
    return visca_send(r, sizeof r);
}

inline constexpr visca_family_s test_families[] = {
    {VISCA_FAMILY_COMMAND, 0xD0, "test hold", fam_hold},
    {VISCA_FAMILY_COMMAND, 0xD1, "test done", fam_done},
    {VISCA_FAMILY_COMMAND, 0xD2, "test refuse", fam_refuse},
    {VISCA_FAMILY_COMMAND, 0xD3, "test syntax", fam_syntax},
    {VISCA_FAMILY_INQUIRY, 0xD0, "test inquiry", inq_test},
};

// One packet in on a channel, and every reply it must produce there (in order, nothing more).
struct step_s {
    uint32_t channel;
    std::string in;
    std::vector<std::string> out;
};

struct sequence_s {
    const char *name;
    std::vector<step_s> steps;
    // Socket words after the last step: socket1_busy, socket1_cmd, socket2_busy, socket2_cmd.
    uint32_t s1_busy, s1_cmd, s2_busy, s2_cmd;
};

inline const std::vector<sequence_s> &sequences()
{
    static const std::vector<sequence_s> s = {
        {"ack then completion", {{0, "81 01 04 D1 FF", {"90 41 FF", "90 51 FF"}}}, 0, 0xFF, 0, 0xFF},
        {"two held commands, buffer full frees socket 1",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}},
          {0, "81 01 04 D0 FF", {"90 42 FF"}},
          {0, "81 01 04 D1 FF", {"90 60 03 FF"}},
          {0, "81 01 04 D0 FF", {"90 41 FF"}}},
         1, 0xD0, 1, 0xD0},
        {"buffer full comes before an unknown command byte",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}},
          {0, "81 01 04 D0 FF", {"90 42 FF"}},
          {0, "81 01 04 D9 FF", {"90 60 03 FF"}}},
         0, 0xFF, 1, 0xD0},
        {"completion takes the socket holding its command",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}}, {0, "81 01 04 D1 FF", {"90 42 FF", "90 52 FF"}}},
         1, 0xD0, 0, 0xFF},
        {"cancel of a busy socket", {{0, "81 01 04 D0 FF", {"90 41 FF"}}, {0, "81 21 FF", {"90 61 04 FF"}}}, 0, 0xFF, 0, 0xFF},
        {"cancel of a free socket", {{0, "81 22 FF", {"90 62 05 FF"}}, {0, "81 21 FF", {"90 61 05 FF"}}}, 0, 0xFF, 0, 0xFF},
        {"cancel of socket 2 while socket 1 holds",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}}, {0, "81 01 04 D0 FF", {"90 42 FF"}}, {0, "81 22 FF", {"90 62 04 FF"}}},
         1, 0xD0, 0, 0xFF},
        {"not executable with free sockets", {{0, "81 01 04 D2 FF", {"90 61 41 FF"}}}, 0, 0xFF, 0, 0xFF},
        {"not executable names the socket it took",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}}, {0, "81 01 04 D2 FF", {"90 62 41 FF"}}},
         1, 0xD0, 0, 0xFF},
        {"syntax error from a family", {{0, "81 01 04 D3 FF", {"90 60 02 FF"}}}, 0, 0xFF, 0, 0xFF},
        {"IF_Clear frees both sockets",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}},
          {0, "81 01 04 D0 FF", {"90 42 FF"}},
          {0, "81 01 00 01 FF", {"90 50 FF"}},
          {0, "81 01 04 D1 FF", {"90 41 FF", "90 51 FF"}}},
         0, 0xFF, 0, 0xFF},
        {"broadcast IF_Clear echoes the packet",
         {{0, "81 01 04 D0 FF", {"90 41 FF"}}, {0, "88 01 00 01 FF", {"88 01 00 01 FF"}}},
         0, 0xFF, 0, 0xFF},
        {"unknown and high command bytes get nothing",
         {{0, "81 01 04 D9 FF", {}}, {0, "81 01 04 E0 FF", {}}, {0, "81 01 04 FF", {}}},
         0, 0xFF, 0, 0xFF},
        {"syntax errors of the link",
         {{0, "81 01 06 01 FF", {"90 60 02 FF"}},
          {0, "82 09 00 02 FF", {"90 60 02 FF"}},
          {0, "81 23 FF", {"90 60 02 FF"}},
          {0, "81 21 00 FF", {"90 60 02 FF"}},
          {0, "88 09 00 02 FF", {"90 60 02 FF"}},
          {0, "81", {"90 60 02 FF"}}},
         0, 0xFF, 0, 0xFF},
        {"message length error at 23 bytes",
         {{0, "81 01 04 D1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF", {"90 60 01 FF"}},
          {0, "81 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF", {"90 60 02 FF"}}},
         0, 0xFF, 0, 0xFF},
        {"inquiries",
         {{0, "81 09 04 D0 FF", {"90 50 01 FF"}},
          {0, "81 09 04 D9 FF", {}},
          {0, "81 09 05 D0 FF", {}},
          // block 05 answers thirteen zero data bytes whatever the snapshot holds
          {0, "81 09 7E 7E 05 FF", {"90 50 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"}},
          {0, "81 09 7E 7E 06 FF", {}},
          {0, "81 09 7E 7E 03 00 FF", {}}},
         0, 0xFF, 0, 0xFF},
        {"replies go to the channel of the last packet",
         {{1, "81 01 04 D0 FF", {"90 41 FF"}}, {0, "81 21 FF", {"90 61 04 FF"}}, {1, "81 09 04 D0 FF", {"90 50 01 FF"}}},
         0, 0xFF, 0, 0xFF},
        {"address set",
         {{0, "88 30 01 FF", {"88 30 02 FF"}},
          {0, "88 30 02 FF", {"88 30 03 FF"}},
          {0, "82 01 04 D1 FF", {"A0 41 FF", "A0 51 FF"}},
          {0, "81 01 04 D1 FF", {"A0 60 02 FF"}},
          {1, "81 09 04 40 31 FF", {"90 38 FF 00", "A0 60 02 FF"}},
          {0, "82 21 FF", {"A0 61 05 FF"}},
          {0, "88 30 01 FF", {"88 30 02 FF"}},
          {0, "81 01 04 D1 FF", {"90 41 FF", "90 51 FF"}}},
         0, 0xFF, 0, 0xFF},
        {"address set outside 1 to 7 changes nothing",
         {{0, "88 30 08 FF", {}},
          {0, "88 09 00 02 FF", {"90 60 02 FF"}},
          {0, "81 09 04 D0 FF", {"90 50 01 FF"}},
          {0, "88 30 00 FF", {}},
          {0, "88 30 0F FF", {}},
          {1, "88 30 11 FF", {}},
          {1, "88 30 FF FF", {}},
          {0, "81 01 04 D1 FF", {"90 41 FF", "90 51 FF"}},
          {0, "88 30 07 FF", {"88 30 08 FF"}},
          {0, "87 09 04 D0 FF", {"F0 50 01 FF"}},
          {0, "87 01 04 D1 FF", {"F0 41 FF", "F0 51 FF"}},
          {0, "88 30 09 FF", {}},
          {0, "87 01 00 01 FF", {"F0 50 FF"}},
          {0, "88 30 01 FF", {"88 30 02 FF"}}},
         0, 0xFF, 0, 0xFF},
    };
    return s;
}

}  // namespace visca_test
