// The upgrade thread: download, authenticity check, unpack, install script, reboot; or, when
// anything fails (a package that does not unpack or a script that exits non-zero included), the
// reply 90 20 FF and the port back to the bridge at its former speed, with no reboot.
#include "upgrade_run.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "bridge.h"
#include "install.h"
#include "package.h"
#include "pace.h"
#include "qf_seam.h"
#include "transfer.h"
#include "uart.h"

namespace {

void empty_ring(int port)
{
    for (;;) {
        std::lock_guard lk(mutex);
        int status = 0;
        getbyte(&status, port);
        if (status != UART_GET_OK) break;
    }
}

}  // namespace

void qf_upgrade_suc(int port)
{
    putnbyte(port, BRIDGE_UPG_ACCEPT, sizeof BRIDGE_UPG_ACCEPT);
    qf_transfer_reset();
    u8Upgmode = 0;
    upgrade_pause_ms(5000);
    std::printf(">>>> reboot start-------> \n");
    std::fflush(stdout);
    qf_sys_reboot("upgrade");
}

void qf_upgrade_fail(int port)
{
    putnbyte(port, BRIDGE_UPG_REFUSE, sizeof BRIDGE_UPG_REFUSE);
    qf_transfer_reset();
    u8Upgmode = 0;
    // What is left in the ring belongs to the transfer, not to the bridge.
    empty_ring(port);
    u8Upgstart = 0;
    upgrade_pause_ms(500);
    qf_uart_baudrate_set(port, u8Lastbaudrate);
    upgrade_pause_ms(2);
    std::printf(">>>> Upgrade failed!\n");
    std::fflush(stdout);
}

void *qf_upgrade_run(void *)
{
    const int port = static_cast<int>(u8ComIndex.load());
    empty_ring(port);

    int ret = -1;
    // A new file, so nothing of an earlier package is left behind the new one.
    int fd = qf_package_create();
    if (fd < 0) {
        std::printf(" open tempfile err \n");
    } else {
        upgrade_pause_ms(100);
        switch (u8Upgmode) {
        case UPG_MODE_XMODEM: ret = qf_xmodem_download(fd, port); break;
        case UPG_MODE_YMODEM: ret = qf_ymodem_download(fd, port); break;
        default: std::printf("upgrade_index err\n"); ret = -1; break;
        }
        qf_dev_close(fd);
        upgrade_pause_ms(1000);
        if (ret >= 0) ret = qf_package_verify(UPG_PACKAGE, PKG_KEY_PATH);
    }

    if (ret >= 0) ret = qf_package_install();
    if (ret >= 0) {
        std::printf(">>>> Upgrade successful!\n");
        std::fflush(stdout);
        qf_upgrade_suc(port);
    } else {
        std::printf("**** Upgreade failed!, ret = %d\n", ret);
        std::fflush(stdout);
        qf_sys_shell(("rm " + qf_shell_path(UPG_PACKAGE)).c_str());
        qf_upgrade_fail(port);
    }
    return nullptr;
}
