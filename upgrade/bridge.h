// The serial command bridge: frames packets from the serial ports, forwards each as one datagram
// to the camera application on loopback port 3000, writes each of its replies back to the serial
// port whose packet it answers, and acts itself on the baud-rate and upgrade commands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

#define SERVERIP "127.0.0.1"
constexpr uint16_t SERVERPORT = 3000;

constexpr size_t UPG_FRAME_MAX = 36;      // a VISCA packet on the serial line
constexpr size_t UPG_DEBUG_FRAME = 16;    // 0xFD
constexpr size_t UPG_PRIVATE_FRAME = 13;  // 0xFE and 0x51: at most
// A VISCA packet still without its FF is dropped once its line has been quiet this long.
constexpr uint64_t VISCA_PACKET_QUIET_MS = 500;
// A debug, private or factory frame still short of its length goes as it is once its line has
// been quiet this long (a UART brings a frame's bytes back to back).
constexpr uint64_t UPG_FRAME_QUIET_MS = 100;

// The upgrade command byte pq of 8x 01 04 40 00 pq FF. Arming steps (one value per position of
// u8Upgindex) and start requests (protocol in the high nibble, image number 1-4 in the low one)
// never share a value.
constexpr uint8_t UPG_ARM_STEP[4] = {0x71, 0x72, 0x73, 0x74};
constexpr uint8_t UPG_ARM_CLASS = 0x70;  // high nibble of every arming step
constexpr uint8_t UPG_MODE_XMODEM = 0x10;
constexpr uint8_t UPG_MODE_YMODEM = 0x20;
constexpr uint8_t UPG_IMAGE_MIN = 1, UPG_IMAGE_MAX = 4;
constexpr uint8_t UPG_ARMED = 3;

// Bridge replies.
constexpr uint8_t BRIDGE_BAUD_ACCEPT[3] = {0x90, 0x40, 0xFF};
constexpr uint8_t BRIDGE_BAUD_DONE[3] = {0x90, 0x50, 0xFF};
constexpr uint8_t BRIDGE_UPG_ACCEPT[3] = {0x90, 0x10, 0xFF};
constexpr uint8_t BRIDGE_UPG_REFUSE[3] = {0x90, 0x20, 0xFF};

constexpr uint8_t READY_POLL[6] = {0x81, 0x09, 0x04, 0x40, 0x31, 0xFF};
constexpr int READY_POLL_MAX = 201;

extern int serversock;
extern sockaddr_in servaddr;
extern std::atomic<uint32_t> u8ComIndex;
extern std::atomic<uint8_t> upgradesndflg;
extern std::atomic<uint8_t> u8Baudrate;
extern std::atomic<uint8_t> u8Lastbaudrate;
extern std::atomic<uint8_t> u8Upgindex;
extern std::atomic<uint8_t> u8Upgwhich;
extern std::atomic<uint8_t> u8Upgmode;
extern std::atomic<uint8_t> u8Upgstart;

// Creates the bridge socket and its destination, then starts the poll and the UDP reader.
void qf_upgrade_init();
// The socket, connected to the camera's port (the first half of qf_upgrade_init).
void qf_upgrade_socket_open();
void *qf_upgrade_visca_snd(void *);
void *qf_upgrade_visca_recv(void *);
// Frames, forwards and acts on one packet of the port's ring (caller holds `mutex`). A frame
// whose bytes have not all come yet is kept for the next call, and so is a complete one that
// must wait for the other line's answer.
void qf_upgrade_check(int port);
// Bytes the line has taken from its ring and not yet forwarded or dropped: those framed again
// after a stray byte, and a complete frame that waits (caller holds `mutex`).
size_t qf_upgrade_check_backlog(int port);
// Forgets the frames partly gathered or waiting (the lines start afresh).
void qf_upgrade_check_reset();
// One frame to the camera application.
void qf_upgrade_send(const uint8_t *bytes, size_t len);
// The bridge's own commands (baud rate, upgrade), once the packet has been forwarded.
void qf_upgrade_local_commands(int port, const uint8_t *pkt, size_t len);
// One pass of the main loop: wait for the readers, then one packet per port.
void qf_upgrade_main_pass();
