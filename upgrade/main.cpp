// qf_upgrade: the serial front end of the module. Opens the two serial ports, links them to the
// camera application over loopback UDP and frames the host's packets for ever.
#include <cstdio>

#include "bridge.h"
#include "install.h"
#include "qf_seam.h"
#include "uart.h"

int main()
{
    // Messages reach a log file line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qf_thread_adopt("qf_upgrade");
    qf_install_recover();
    qf_uart_init(0, 9600);
    int ret = qf_uart_init(1, 9600);
    if (ret != 0) {
        std::printf("**** Uart init failed!\n");
        return ret;
    }
    qf_upgrade_init();
    for (;;) qf_upgrade_main_pass();
}
