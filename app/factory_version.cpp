// The version report (B3): 96 bytes, no end mark: the version code with this program's build
// date, the product and user names of the attribute library, and the library's build date.
#include <cstring>
#include <string>

#include "factory.h"
#include "qf_sys.h"

namespace {

constexpr const char *F_Mdata[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t VERSION_REPORT_LEN = 96;

// The two month digits of a three-letter month name ("00" for none of the twelve).
std::string month_digits(const char *name)
{
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(name, F_Mdata[i], 3) == 0) return {static_cast<char>('0' + (i + 1) / 10), static_cast<char>('0' + (i + 1) % 10)};
    return "00";
}

// "Mmm dd yyyy" and "hh:mm:ss" as "yyyy.mm.dd hh:mm:ss" (19 characters, missing ones as zero bytes).
std::string dotted(const char date[12], const char time[9])
{
    std::string s;
    s.append(date + 7, 4);
    s += '.';
    s += month_digits(date);
    s += '.';
    s.append(date + 4, 2);
    s += ' ';
    s.append(time, 8);
    return s;
}

}  // namespace

char HexToChar(uint32_t v)
{
    v &= 15;
    return static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10));
}

void F_ReadSoftVen(void)
{
    std::string r{char(FAC_REPLY_HEAD), char(0xB3), char(0x00), char(0x90)};
    r += FAC_VERSION_CODE;
    char build_date[12] = {}, build_time[9] = {};
    std::memcpy(build_date, __DATE__, 11);
    std::memcpy(build_time, __TIME__, 8);
    r += ' ';
    r += dotted(build_date, build_time);
    r += "\r\n";
    char product[FAC_NAME_LEN + 1], user[40 + 1];
    attr_text_get(_product_name_get, product, sizeof product);
    attr_text_get(_user_name_get, user, sizeof user);
    r.append(product, FAC_NAME_LEN);
    r += "\r\n";
    r.append(user, 20);
    r += "\r\n";
    char lib_date[12], lib_time[9];
    attr_time_get(lib_date, lib_time);
    r += dotted(lib_date, lib_time);
    r += "\r\n";
    r.resize(VERSION_REPORT_LEN, '\0');
    fac_reply(std::vector<uint8_t>(r.begin(), r.end()));
}
