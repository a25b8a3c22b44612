// The extension inquiries 8x 09 04 40 ss FF, and the local-address inquiry that answers with the
// bare text of eth0's IPv4 address.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "visca_inquiry.h"

int qf_visca_get_local_ip(char *out)
{
    if (!out) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        std::printf("socket create failse...GetLocalIp!/n");
        return -1;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
    const int r = ioctl(fd, SIOCGIFADDR, &ifr);
    close(fd);
    if (r < 0) {
        std::printf("ioctl is failed!\n");
        return -1;
    }
    sockaddr_in sin;
    std::memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    if (!inet_ntop(AF_INET, &sin.sin_addr, out, INET_ADDRSTRLEN)) return -1;
    std::printf("local ip:%s \n", out);
    return 0;
}

namespace {

using namespace visca_inq;

const sys_result_s &s() { return visca_result; }

// Each row builds its data bytes; an answer's header and terminator come around them.
struct ext_row {
    uint8_t ss;
    void (*data)(answer &);
};

template <size_t N>
void zero(answer &a)
{
    a.zeros(N);
}

constexpr ext_row kExt[] = {
    {0x01, [](answer &a) { a.byte(defog_switch()); }},
    {0x02, [](answer &a) { a.byte(s().ae.hlc); }},
    {0x03, [](answer &a) { a.byte(s().gamma.contrast_level); }},
    {0x04, [](answer &a) { a.n2(s().ae.ae_target); }},
    {0x05, [](answer &a) { a.n2(s().ae.gain_limit_max).n2(s().ae.gain_limit_min); }},
    {0x06, [](answer &a) { a.n3(s().ae.shutter_max).n3(s().ae.shutter_min); }},
    {0x07, [](answer &a) { a.n3(s().ae.iris_max).n3(s().ae.iris_min); }},
    {0x0B, [](answer &a) { a.byte(s().ae.auto_slow_shutter_level); }},
    {0x0C, [](answer &a) { a.byte(s().ae.slow_shutter_limit); }},
    {0x11, zero<12>},
    {0x12, zero<3>},
    {0x13, zero<2>},
    {0x14, zero<2>},
    {0x15, zero<1>},
    {0x17, zero<4>},
    {0x19, zero<4>},
    {0x1A, zero<1>},
    {0x1B, [](answer &a) { a.byte(s().scaler.max_zoom); }},
    {0x1C, [](answer &a) { a.byte(visca_info.u32Ext1C); }},
    {0x1D, [](answer &a) { a.n2(visca_info.u32Ext1D); }},
    {0x20, zero<8>},
    {0x21, zero<4>},
    {0x22, [](answer &a) { a.byte(visca_info.u32Ext22); }},  // no block keeps it: the mirror does
    {0x23, [](answer &a) { a.byte(visca_info.u32ZoomSpeed); }},
    {0x25, [](answer &a) { a.byte(s().icr.gap); }},
    {0x26, [](answer &a) { a.n2(s().icr.delay); }},
    {0x30, [](answer &a) { a.byte(visca_info.u32Ext30); }},
    {0x40, [](answer &a) { a.n2(visca_info.u32Ext40); }},
    {0x41, [](answer &a) { a.n2(visca_info.u32Ext41); }},
    {0x42, [](answer &a) {  // ext_exposure_values
         for (uint32_t v : {s().ae.shutter, s().ae.iris, s().ae.gain}) a.bytes(v, 2);
     }},
    {0x4E, [](answer &a) { a.n4(s().ae.ae_4e_value); }},
    {0x51, [](answer &a) { a.n2(s().ae.ae_tolerance); }},
    {0x52, [](answer &a) {  // ext_centre_data: the 25 then the 30 frames-per-second slot
         const privacymask_result_s &p = s().privacymask;
         for (int k = 0; k < 2; ++k)
             a.byte(p.centre_y_sign[k] & 0x0F).byte(p.centre_y_offset[k]).byte(p.centre_x_sign[k] & 0x0F).byte(p.centre_x_offset[k]);
     }},
    {0x59, [](answer &a) { a.n4(s().icr.class_threshold_1); }},
    {0x5A, [](answer &a) { a.n4(s().icr.class_threshold_2); }},
    {0x5B, [](answer &a) { a.n4(s().icr.class_threshold_3); }},
    {0x61, [](answer &a) { a.byte(af(AF_WORD_AF_SPEED_INDEX)); }},
    {0x62, [](answer &a) { a.byte(af(AF_WORD_AF_SENSITIVITY_INDEX)); }},
    {0x63, [](answer &a) { a.byte(s().ae.ae_speed); }},
    {0x64, [](answer &a) {
         for (uint32_t w : s().ae.metering_weights) a.byte(w);
     }},
    {0xA0, zero<6>},
    {0xA1, zero<1>},
    {0xA2, [](answer &a) { a.byte(s().icr.brightness_class & 0x0F); }},  // ext_bright_class
};

constexpr uint8_t NI_MASKS = 8;

int mask_geometry(const uint8_t *f, uint32_t len)  // 40 44 mm: ext_mask_geometry
{
    if (len < 7 || f[5] >= NI_MASKS) return 0;
    const privacymask_result_s &p = s().privacymask;
    const uint8_t m = f[5];
    return answer().byte(m).n2(p.ni_x[m]).n2(p.ni_y[m]).n2(p.ni_width[m]).n2(p.ni_height[m]).send();
}

int local_ip(void)  // 40 5F: ext_local_ip, the text alone
{
    char ip[INET_ADDRSTRLEN] = {};
    if (qf_visca_get_local_ip(ip) != 0 || !ip[0]) return 0;
    return visca_send(reinterpret_cast<const uint8_t *>(ip), static_cast<uint32_t>(std::strlen(ip)));
}

int extension(const uint8_t *f, uint32_t len)  // 40 ss
{
    if (len < 6) return 0;
    const uint8_t ss = f[4];
    if (ss == 0x44) return mask_geometry(f, len);
    if (ss == 0x5F) return local_ip();
    for (const ext_row &r : kExt) {
        if (r.ss != ss) continue;
        answer a;
        r.data(a);
        return a.send();
    }
    return 0;  // the ready poll (40 31) among them: the dispatcher has answered it
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_INQUIRY, 0x40, "visca_extension", extension},
};
QF_VISCA_FAMILIES(families);

}  // namespace
