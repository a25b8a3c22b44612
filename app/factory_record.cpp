// The production record "/qf/fac/fac_opt.txt" (serial number, product name, then one record per
// production operation in the order the attribute library expects), its dialogue (B1 01 to 03),
// and the configuration lines of "/qf/app/config" (B1 04, 05). Every rewrite is whole and atomic:
// a failed one leaves the old file and is answered as refused.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "factory.h"
#include "base/file_util.h"
#include "qf_seam.h"
#include "visca_field.h"

namespace {

constexpr size_t FAC_FILE_MAX = FAC_RECORDS_AT + FAC_OPT_MAX * sizeof(fac_opt_record_s);
constexpr size_t CONFIG_FIRST_MAX = 20, CONFIG_NEXT_MAX = 40;
constexpr size_t CONFIG_FILE_MAX = 64 * 1024;  // the configuration file never grows past this

// The record and the configuration file are read, changed and written whole by one command at a
// time (both channels may carry factory frames).
std::mutex record_lock;

struct opt_file {
    bool exists = false;
    bool unreadable = false;  // there, but could not be read: never rewritten from what was read
    char sn[FAC_SN_LEN + 1] = {};
    char name[FAC_NAME_LEN + 1] = {};
    fac_opt_record_s recs[FAC_OPT_MAX] = {};
    uint32_t n = 0;  // records read
    uint32_t m = 0;  // leading records in the expected order
};

// Reads the record file as the dialogue and the print see it; `dialogue` selects the messages.
opt_file read_opt_file(bool dialogue)
{
    opt_file o;
    uint8_t buf[FAC_FILE_MAX + 1] = {};
    const long size = qf_file_read(qf_path(FAC_OPT_FILE), buf, sizeof buf);
    if (size == QF_FILE_UNREADABLE) {
        o.unreadable = true;
        if (dialogue) fac_opt_errflg = 1;
        return o;
    }
    if (size < 0) {
        if (dialogue)
            fac_opt_errflg = 1;
        else
            std::puts("Was not any fac opt!");
        return o;
    }
    o.exists = true;
    const size_t have = static_cast<size_t>(size);
    std::memcpy(o.sn, buf, have < FAC_SN_LEN ? have : FAC_SN_LEN);
    if (have < FAC_SN_LEN) {
        if (dialogue) {
            std::printf("**** Product SN record error!, read size : %d, %s\n", int(have), o.sn);
            fac_opt_errflg = 1;
        } else {
            std::puts("**** Product SN record error!");
        }
        return o;
    }
    if (!dialogue) std::printf("sn read: %s\n", o.sn);
    const size_t name_have = have - FAC_SN_LEN;
    std::memcpy(o.name, buf + FAC_SN_LEN, name_have < FAC_NAME_LEN ? name_have : FAC_NAME_LEN);
    if (name_have < FAC_NAME_LEN) {
        if (dialogue) {
            std::printf("**** Product name record error!, read size : %d, %s\n", int(name_have), o.name);
            fac_opt_errflg = 2;
        } else {
            std::puts("**** Product name record error!");
        }
        return o;
    }
    if (!dialogue) std::printf("name read: %s\n", o.name);
    if (dialogue) fac_opt_errflg = 0;
    size_t at = FAC_RECORDS_AT;
    for (uint32_t i = 0; i < fac_opt_num; ++i, at += sizeof(fac_opt_record_s)) {
        const size_t left = have > at ? have - at : 0;
        if (left < sizeof(fac_opt_record_s)) {
            const char *part = left < 4 ? "index" : left < 8 ? "worker" : "result";
            if (dialogue)
                std::printf("**** Product operation %s record error!, read size : %d\n", part, int(left < 4 ? left : left % 4));
            else
                std::printf("**** Product operation %s record error!\n", part);
            break;
        }
        std::memcpy(&o.recs[i], buf + at, sizeof(fac_opt_record_s));
        std::printf("read: %d index: %08X, worker num: %08X, opt_flag: %08X\n", int(i), o.recs[i].index, o.recs[i].worker,
                    o.recs[i].flag);
        ++o.n;
    }
    while (o.m < o.n && o.recs[o.m].index == fac_opt_ary[o.m]) ++o.m;
    return o;
}

bool write_opt_file(const char *sn, const char *name, const fac_opt_record_s *recs, uint32_t n, bool with_name)
{
    std::string bytes(FAC_SN_LEN, '\0');
    std::memcpy(bytes.data(), sn, std::strlen(sn) < FAC_SN_LEN ? std::strlen(sn) : FAC_SN_LEN);
    if (with_name) {
        std::string nm(FAC_NAME_LEN, '\0');
        std::memcpy(nm.data(), name, std::strlen(name) < FAC_NAME_LEN ? std::strlen(name) : FAC_NAME_LEN);
        bytes += nm;
        bytes.append(reinterpret_cast<const char *>(recs), n * sizeof(fac_opt_record_s));
    }
    if (qf_file_write_atomic(qf_path(FAC_OPT_FILE), bytes.data(), bytes.size()) != 0) {
        std::printf("**** Create fac_opt file failed!\t __%d__\n", __LINE__);
        return false;
    }
    return true;
}

// What is due next after a matching serial number or name.
uint8_t next_due(const opt_file &o)
{
    if (o.n == 0) return 0x01;
    if (o.m < fac_opt_num) return static_cast<uint8_t>(fac_opt_ary[o.m]);
    return FAC_OK;
}

void reply(uint8_t rr) { fac_reply({FAC_REPLY_HEAD, 0xB1, rr, 0xFF}); }

uint8_t serial_number(const uint8_t *f, const opt_file &o)
{
    char sn[FAC_SN_LEN + 1] = {};
    std::memcpy(sn, f + 3, FAC_SN_LEN);
    if (o.unreadable) return FAC_REFUSED;  // the records it may hold are not written over
    if (fac_opt_errflg == 1) return write_opt_file(sn, "", nullptr, 0, false) ? 0x01 : FAC_REFUSED;
    if (std::strcmp(o.sn, sn) != 0) return FAC_REFUSED;
    return next_due(o);
}

uint8_t product_name(const uint8_t *f, const opt_file &o)
{
    char name[FAC_NAME_LEN + 1] = {};
    std::memcpy(name, f + 3, FAC_NAME_LEN);
    if (o.unreadable) return FAC_REFUSED;
    if (fac_opt_errflg == 2) return write_opt_file(o.sn, name, nullptr, 0, true) ? 0x01 : FAC_REFUSED;
    if (std::strcmp(o.name, name) != 0) return FAC_REFUSED;
    return next_due(o);
}

uint8_t operation_result(const uint8_t *f, opt_file &o)
{
    const uint32_t op = f[3];
    const uint32_t worker = visca_field::bytes(f, 4, 4);
    if (o.unreadable) return FAC_REFUSED;
    if (!((o.m < fac_opt_num && op == fac_opt_ary[o.m]) || (op == 1 && o.m == 0))) return FAC_REFUSED;
    if (o.m >= FAC_OPT_MAX) return FAC_REFUSED;
    o.recs[o.m] = {op, worker, f[8]};
    const uint32_t n = o.m == o.n ? o.n + 1 : o.n;
    return write_opt_file(o.sn, o.name, o.recs, n, true) ? FAC_OK : FAC_REFUSED;
}

// A configuration line: from byte 3 up to and including the first LF, at most `max` bytes; it
// ends early at the datagram's end. Only printable text goes into the file.
bool config_line(const uint8_t *f, size_t max, std::string &line)
{
    line.clear();
    for (size_t i = 0; i < max && 3 + i < FAC_FRAME_LEN; ++i) {
        const uint8_t c = f[3 + i];
        if (c == 0) break;
        if (c != '\n' && c != '\r' && c != '\t' && (c < 0x20 || c > 0x7E)) return false;
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

int config_first(const uint8_t *f)
{
    std::string line;
    if (!config_line(f, CONFIG_FIRST_MAX, line)) {
        reply(FAC_REFUSED);
        return 0;
    }
    // The first line starts the file anew. A line that did not reach the file is answered as
    // refused, as a further line is.
    if (qf_file_write_atomic(qf_path(FAC_CONFIG_FILE), line.data(), line.size()) != 0) {
        std::puts("**** Open config file failed!");
        reply(FAC_REFUSED);
        return -1;
    }
    reply(0x04);
    return 0;
}

int config_next(const uint8_t *f)
{
    std::string line;
    if (!config_line(f, CONFIG_NEXT_MAX, line)) {
        reply(FAC_REFUSED);
        return 0;
    }
    std::string file(CONFIG_FILE_MAX + 1, '\0');
    const long size = qf_file_read(qf_path(FAC_CONFIG_FILE), file.data(), file.size());
    if (size <= 0 || static_cast<size_t>(size) + line.size() > CONFIG_FILE_MAX) {
        reply(FAC_REFUSED);
        return 0;
    }
    file.resize(static_cast<size_t>(size));
    file += line;
    if (qf_file_write_atomic(qf_path(FAC_CONFIG_FILE), file.data(), file.size()) != 0) {
        std::puts("**** Open config file failed!");
        reply(FAC_REFUSED);
        return -1;
    }
    reply(0x04);
    return 0;
}

}  // namespace

void fac_opt_clear(void)
{
    std::lock_guard lk(record_lock);
    const bool ok = qf_file_write_atomic(qf_path(FAC_OPT_FILE), "", 0) == 0;
    if (!ok) std::printf("**** Create fac_opt file failed!\t __%d__\n", __LINE__);
    fac_reply({FAC_REPLY_HEAD, 0xB0, ok ? FAC_OK : FAC_REFUSED, 0xFF});
}

void fac_opt_print(void)
{
    std::lock_guard lk(record_lock);
    read_opt_file(false);
}

int fac_opt_dialogue(const uint8_t *f)
{
    std::lock_guard lk(record_lock);
    opt_file o = read_opt_file(true);
    const uint8_t sub = f[2];
    if (sub == 0x04) return config_first(f);
    if (sub == 0x05) return config_next(f);
    uint8_t rr = FAC_REFUSED;
    if (sub == 0x01 && fac_opt_index <= 1) {
        rr = serial_number(f, o);
        fac_opt_index = rr == FAC_REFUSED ? 0 : 1;
    } else if (sub == 0x02 && (fac_opt_index == 1 || fac_opt_index == 2)) {
        rr = product_name(f, o);
        fac_opt_index = rr == FAC_REFUSED ? 0 : 2;
    } else if (sub == 0x03 && (fac_opt_index == 1 || fac_opt_index == 2)) {
        rr = operation_result(f, o);
        fac_opt_index = 0;
    } else {
        fac_opt_index = 0;
    }
    reply(rr);
    return 0;
}
