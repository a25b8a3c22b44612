// The bridge's own commands: the baud-rate command, which switches the line it came on, and the
// upgrade commands, which arm the front end and start the firmware download.
#include <cstdio>

#include "bridge.h"
#include "uart.h"
#include "upgrade_run.h"

namespace {

void reply(int port, const uint8_t (&bytes)[3]) { putnbyte(port, bytes, sizeof bytes); }

// The baud code of a baud-rate selector.
int selector_code(uint8_t sel)
{
    switch (sel) {
    case 1: return UART_BAUD_19200;
    case 2: return UART_BAUD_38400;
    case 3: return UART_BAUD_115200;
    default: return UART_BAUD_9600;
    }
}

// 8x 01 04 24 00 0p 0q FF
void baud_rate_command(int port, const uint8_t *pkt)
{
    reply(port, BRIDGE_BAUD_ACCEPT);
    u8Lastbaudrate = static_cast<uint8_t>(qf_uart_baudrate_get(port));
    u8Baudrate = static_cast<uint8_t>((pkt[5] << 4) | pkt[6]);
    qf_uart_baudrate_set(port, selector_code(u8Baudrate));
    reply(port, BRIDGE_BAUD_DONE);
}

// 8x 01 04 40 00 pq FF
void upgrade_command(int port, uint8_t pq)
{
    if ((pq & 0xF0) == UPG_ARM_CLASS) {
        if (pq == UPG_ARM_STEP[0]) {
            u8Upgindex = 0;
            u8Upgwhich = 0;
        }
        uint8_t idx = u8Upgindex;
        if (idx < 4 && pq == UPG_ARM_STEP[idx]) {
            if (idx < UPG_ARMED) u8Upgindex = static_cast<uint8_t>(idx + 1);
            reply(port, BRIDGE_UPG_ACCEPT);
        } else {
            reply(port, BRIDGE_UPG_REFUSE);
        }
        return;
    }
    uint8_t mode = pq & 0xF0, image = pq & 0x0F;
    bool well_formed = (mode == UPG_MODE_XMODEM || mode == UPG_MODE_YMODEM) && image >= UPG_IMAGE_MIN &&
                       image <= UPG_IMAGE_MAX;
    if (u8Upgindex != UPG_ARMED || !well_formed) {
        reply(port, BRIDGE_UPG_REFUSE);
        return;
    }
    u8Upgwhich = image;
    u8Upgmode = mode;
    u8Upgstart = 1;
    if (qf_thread_start("upgrade_run", qf_upgrade_run, nullptr) != 0) {
        std::printf("**** Upgrade run pthread_create failed.\n");
        u8Upgstart = 0;
    }
}

}  // namespace

void qf_upgrade_local_commands(int port, const uint8_t *pkt, size_t len)
{
    if (len == 8 && pkt[1] == 0x01 && pkt[2] == 0x04 && pkt[3] == 0x24 && pkt[4] == 0x00) {
        baud_rate_command(port, pkt);
    } else if (len == 7 && pkt[1] == 0x01 && pkt[2] == 0x04 && pkt[3] == 0x40 && pkt[4] == 0x00) {
        upgrade_command(port, pkt[5]);
    }
}
