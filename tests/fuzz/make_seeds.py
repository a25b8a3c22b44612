#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into tests/fuzz/corpus/TARGET/ (one file per seed,
named after what it holds). Run it again after changing it; libFuzzer grows its own corpus from
these seeds in the fuzz build."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# ---- UDP dispatcher ---------------------------------------------------------------------------
def debug_frame(op, mode):
    b = bytes([0xFD, op, mode]) + bytes(12)
    return b + bytes([sum(b) & 0xFF])


def udp_dispatch():
    t = "fuzz_udp_dispatch"
    visca = {
        "address_set": "88 30 01 FF", "address_set_8": "88 30 08 FF", "if_clear": "81 01 00 01 FF",
        "if_clear_broadcast": "88 01 00 01 FF", "cancel_1": "81 21 FF", "cancel_2": "81 22 FF",
        "version": "81 09 00 02 FF", "ready_poll": "81 09 04 40 31 FF", "power_on": "81 01 04 00 02 FF",
        "zoom_tele": "81 01 04 07 02 FF", "zoom_direct": "81 01 04 47 01 02 03 04 FF",
        "focus_direct": "81 01 04 48 01 02 03 04 FF", "wb_auto": "81 01 04 35 00 FF",
        "ae_manual": "81 01 04 39 03 FF", "shutter_direct": "81 01 04 4A 00 00 01 02 FF",
        "gain_up": "81 01 04 0C 02 FF", "bright_direct": "81 01 04 4D 00 00 01 00 FF",
        "expcomp": "81 01 04 3E 02 FF", "backlight": "81 01 04 33 02 FF", "wd": "81 01 04 3D 02 FF",
        "aperture": "81 01 04 42 00 00 00 08 FF", "mirror": "81 01 04 61 02 FF", "flip": "81 01 04 66 02 FF",
        "effect_bw": "81 01 04 63 04 FF", "icr_on": "81 01 04 01 02 FF", "auto_icr": "81 01 04 51 02 FF",
        "menu_show": "81 01 04 DF 01 FF", "display": "81 01 04 15 02 FF", "register_baud": "81 01 04 24 00 00 03 FF",
        "register_72": "81 01 04 24 72 00 08 FF", "register_5f": "81 01 04 24 5F 00 08 FF",
        "ext_defog": "81 01 04 40 01 02 FF", "ext_table": "81 01 04 40 08 02 01 02 03 04 05 06 07 FF",
        "ext_gain_limit": "81 01 04 40 05 01 02 03 04 FF", "ext_20": "81 01 04 40 20 00 01 02 03 00 01 02 03 FF",
        "custom_reset": "81 01 04 3F 00 7F FF", "custom_save": "81 01 04 3F 01 7F FF",
        "preset_recall": "81 01 04 3F 02 7F FF", "title": "81 01 04 73 10 00 41 42 43 44 45 46 47 48 49 4A FF",
        "mask_set": "81 01 04 76 01 00 00 10 10 FF", "pan_tilt_category": "81 01 06 01 01 01 03 03 FF",
        "inq_power": "81 09 04 00 FF", "inq_zoom": "81 09 04 47 FF", "inq_reg": "81 09 04 24 00 FF",
        "inq_ext": "81 09 04 40 23 FF", "inq_ext_mask": "81 09 04 40 44 07 FF", "inq_mask": "81 09 04 7B 01 FF",
        "inq_1f": "81 09 04 1F 21 01 FF", "inq_local_ip": "81 09 04 40 5F FF", "block_inq_0": "81 09 7E 7E 00 FF",
        "block_inq_5": "81 09 7E 7E 05 FF", "too_long": "81 01 04 07" + " 00" * 20 + " FF",
        "focus_direct_not_nibbles": "81 01 04 48 7F 7F 7F 7F FF", "near_limit_not_nibbles": "81 01 04 28 01 7F 00 00 FF",
        "zoom_focus_direct_not_nibbles": "81 01 04 47 01 00 00 00 7F 7F 7F 7F FF",
    }
    for name, pkt in visca.items():
        write(t, "visca_" + name, bytes([0x00]) + h(pkt))
    write(t, "visca_on_3001", bytes([0x01]) + h("81 01 04 00 02 FF"))
    write(t, "menu_path_zoom", bytes([0x04]) + h("81 01 04 07 02 FF"))
    write(t, "menu_path_short", bytes([0x04]) + h("81 01 04"))
    write(t, "debug_on", bytes([0x00]) + debug_frame(0, 0))
    write(t, "debug_off", bytes([0x02]) + debug_frame(2, 1))
    write(t, "debug_query", bytes([0x00]) + debug_frame(1, 0))
    write(t, "debug_short", bytes([0x00]) + debug_frame(0, 0)[:15])
    for cat in (0, 7, 8, 9, 10, 11, 22, 23, 32, 48, 49, 50, 51, 57, 58, 59, 60, 64, 65, 2):
        write(t, "private_%02x" % cat, bytes([0x02]) + bytes([0xFE, cat, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]))
    write(t, "private_outside_debug", bytes([0x00]) + bytes([0xFE, 64, 1, 2]))
    for item in (0xA0, 0xAC, 0xB0, 0xB1, 0xB2, 0xC0, 0xD0):
        write(t, "factory_%02x" % item, bytes([0x02]) + bytes([0x51, item, 0x00, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9]))

    # Sequences: each datagram after a byte of its channel (bit 7) and length.
    def seq(*grams):
        out = bytes([0x08])
        for channel, g in grams:
            out += bytes([(channel << 7) | len(g)]) + g
        return out
    version = "09 00 02 FF"
    for p in (0, 3, 8, 0x0F):
        write(t, "seq_address_%x_then_version" % p,
              seq((1, h("88 30 %02X FF" % p)), (1, h("88 " + version)), (1, h("81 " + version)),
                  (1, h("%02X " % (0x80 | (p if 1 <= p <= 7 else 1)) + version))))
    write(t, "seq_debug_private_factory",
          seq((0, debug_frame(0, 0)), (0, bytes([0xFE, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])),
              (0, bytes([0x51, 0xB0, 0, 0x80, 1, 2, 3, 4])), (0, debug_frame(2, 1)), (0, bytes([0xFE, 64, 1]))))
    # Zoom directs one after another: each completes only the one before, on that one's socket.
    write(t, "seq_zoom_direct_three_targets",
          seq((0, h("81 01 04 47 04 00 00 00 FF")), (0, h("81 01 04 47 00 00 00 00 FF")), (0, h("81 01 04 47 03 00 00 00 FF"))))
    write(t, "seq_zoom_direct_if_clear_then_another",
          seq((0, h("81 01 04 47 00 08 00 00 FF")), (0, h("81 01 00 01 FF")), (0, h("81 01 04 47 01 00 00 00 FF"))))
    write(t, "seq_zoom_direct_cancel_then_another",
          seq((0, h("81 01 04 47 02 00 00 00 FF")), (0, h("81 21 FF")), (1, h("81 01 04 47 02 00 00 00 FF")),
              (0, h("81 01 04 47 01 00 00 00 08 00 00 00 FF"))))
    write(t, "seq_both_channels",
          seq((0, h("81 01 04 07 02 FF")), (1, h("81 01 04 07 03 FF")), (1, h("81 21 FF")), (0, h("81 09 04 40 31 FF")),
              (1, h("88 01 00 01 FF"))))


# ---- configuration files ----------------------------------------------------------------------
def config_files():
    t = "fuzz_config_files"
    cfg = b'{\n\t"username":\t"Quillfern",\n\t"productname":\t"T9Q4470_B15F",\n\t"hardware_vs":\t"QF_HARDWARE",\n\t"basepath":\t"/qf"\n}'
    write(t, "sysconfig_default", b"\x00" + cfg)
    write(t, "sysconfig_case", b'\x00{"USERNAME":"a","ProductName":"b","extra":1}')
    write(t, "sysconfig_long", b'\x00{"username":"' + b"x" * 60 + b'"}')
    write(t, "sysconfig_unsafe", b'\x00{"username":"../../x","productname":"a/b"}')
    write(t, "sysconfig_not_string", b'\x00{"username":5,"productname":["a"],"basepath":null}')
    write(t, "sysconfig_not_json", b"\x00{{{ not json")
    write(t, "sysconfig_nested", b'\x00{"a":{"b":{"c":[1,2,{"d":"e"}]}},"username":"u\\u00e9"}')
    write(t, "visca_ff_marker", b"\x07" + b"\xFF" * 1024)
    write(t, "visca_zero_marker", b"\x07" + bytes(1024))
    words = [0] * 256
    words[0], words[1], words[2], words[18], words[20] = 0x0051, 0x0470, 2, 0x0A05, 7
    write(t, "visca_good_marker", b"\x07" + struct.pack("<256I", *words))
    write(t, "visca_short", b"\x01" + bytes(1000))
    write(t, "visca_long", b"\x01" + bytes(1030))
    write(t, "visca_other_marker", b"\x03" + b"\x11" * 1024)


# ---- RTSP -------------------------------------------------------------------------------------
def rtsp():
    t = "fuzz_rtsp_session"
    url = "rtsp://127.0.0.1/stream1"

    def req(method, cseq, uri=url, extra=""):
        return ("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, uri, cseq, extra)).encode()

    udp = (req("OPTIONS", 1) + req("DESCRIBE", 2, extra="Accept: application/sdp\r\n")
           + req("SETUP", 3, url + "/trackID=0", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n")
           + req("PLAY", 4, url + "/", "Session: 1\r\nRange: npt=0.000-\r\n") + req("PAUSE", 5, url + "/", "Session: 1\r\n")
           + req("PLAY", 6, url + "/", "Session: 1\r\n") + req("TEARDOWN", 7, url + "/", "Session: 1\r\n"))
    write(t, "session_udp", b"\xFF" + udp)
    write(t, "session_udp_bytewise", b"\x00" + udp)
    tcp = (req("DESCRIBE", 1) + req("SETUP", 2, url + "/trackID=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
           + req("PLAY", 3, url + "/", "Session: 1\r\n") + b"$\x01\x00\x08" + bytes(8)
           + req("GET_PARAMETER", 4, url + "/", "Session: 1\r\n") + b"$\x01\x04\x00" + bytes(16))
    write(t, "session_tcp_rtcp", b"\x10" + tcp)
    write(t, "setup_raw_udp", b"\x40" + req("SETUP", 1, url + "/trackID=1", "Transport: RAW/RAW/UDP;unicast;client_port=6000\r\n"))
    write(t, "setup_mp2t", b"\x40" + req("SETUP", 1, url + "/x", "transport: MP2T/H2221/UDP;client_port=6000-6001\r\n"))
    write(t, "set_parameter_body", b"\x20" + req("SET_PARAMETER", 1, extra="Content-Length: 10\r\n") + b"barparam\r\n")
    write(t, "line_ends", b"\x01" + b"\r\n" * 20 + req("OPTIONS", 1))
    write(t, "no_cseq", b"\x80" + b"OPTIONS " + url.encode() + b" RTSP/1.0\r\n\r\n")
    write(t, "http", b"\x80" + b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    write(t, "star", b"\x80" + req("DESCRIBE", 1, "*") + req("OPTIONS", 2, "*"))
    write(t, "header_no_colon", b"\x80" + b"OPTIONS rtsp://a/s RTSP/1.0\r\nCSeq: 1\r\nbroken\r\n\r\n")
    write(t, "oversize", b"\xFF" + b"A" * 9000)


# ---- serial bridge ----------------------------------------------------------------------------
def bridge():
    t = "fuzz_bridge_framing"
    write(t, "visca", b"\x00" + h("81 09 04 47 FF 81 01 04 07 02 FF"))
    write(t, "restart_in_packet", b"\x00" + h("81 01 81 01 04 07 02 FF"))
    write(t, "no_end", b"\x01" + h("81" + " 01" * 40))
    write(t, "baud", b"\x00" + h("81 01 04 24 00 00 03 FF"))
    write(t, "baud_other", b"\x01" + h("81 01 04 24 00 0F 0F FF"))
    write(t, "arming", b"\x00" + h("81 01 04 40 00 71 FF 81 01 04 40 00 72 FF 81 01 04 40 00 73 FF 81 01 04 40 00 11 FF"))
    write(t, "start_armed_ymodem", b"\x06" + h("81 01 04 40 00 24 FF"))
    write(t, "start_unarmed", b"\x00" + h("81 01 04 40 00 21 FF"))
    write(t, "debug_private_factory", b"\x00" + debug_frame(0, 0) + bytes([0xFE, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])
          + bytes([0x51, 0xB0, 0, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9]))
    write(t, "short_private", b"\x01" + bytes([0xFE, 1, 2, 3, 4]))
    write(t, "debug_on_version", b"\x00" + debug_frame(0, 0) + h("51 B3 00 90") + bytes(9) + h("81 09 00 02 FF"))
    write(t, "stray_bytes", b"\x00" + h("51 81 09 00 02 FF FD 81 09 00 02 FF FE 81 09 00 02 FF FD FD 00 00"))
    write(t, "garbage", b"\x00" + bytes(range(256)))


# ---- XMODEM / YMODEM --------------------------------------------------------------------------
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def xblock(n, data):
    return bytes([0x01, n, 0xFF - n]) + data + bytes([sum(data) & 0xFF])


def yblock(n, data):
    c = crc16(data)
    return bytes([0x01 if len(data) == 128 else 0x02, n, 0xFF - n]) + data + bytes([c >> 8, c & 0xFF])


def yheader(name, length):
    d = name.encode() + b"\x00" + length.encode()
    return yblock(0, d + bytes(128 - len(d)))


def xymodem():
    t = "fuzz_xymodem"
    a, b = bytes(range(128)), bytes(reversed(range(128)))
    big = bytes((i * 7) & 0xFF for i in range(1024))
    write(t, "xmodem_two_blocks", b"\x40" + xblock(1, a) + xblock(2, b) + b"\x04")
    write(t, "xmodem_repeat_and_wrong", b"\x40" + xblock(1, a) + xblock(1, a) + xblock(3, b) + xblock(2, b) + b"\x04")
    write(t, "xmodem_cap", b"\x02" + xblock(1, a) + xblock(2, b) + xblock(3, a) + b"\x04")
    write(t, "xmodem_can", b"\x40" + xblock(1, a) + b"\x18\x18")
    write(t, "ymodem_batch", b"\x41" + yheader("fw.pkg", "1152 14777777 100644") + yblock(1, big) + yblock(2, a)
          + b"\x04\x04" + yblock(0, bytes(128)))
    write(t, "ymodem_announced", b"\x41" + yheader("fw.pkg", "200") + yblock(1, a) + yblock(2, b) + yblock(3, a))
    write(t, "ymodem_cap_header", b"\x03" + yheader("fw.pkg", "99999") + yblock(1, a))
    write(t, "ymodem_two_files", b"\x41" + yheader("a", "128") + yblock(1, a) + b"\x04\x04" + yheader("b", "128")
          + yblock(2, b) + b"\x04\x04" + yblock(0, bytes(128)))
    write(t, "ymodem_can", b"\x41" + yheader("fw.pkg", "128") + b"\x18\x18\x18\x18\x08\x08")
    write(t, "ymodem_bad_header", b"\x41" + yblock(1, a) + yheader("x" * 40, "5"))


def main():
    udp_dispatch()
    config_files()
    rtsp()
    bridge()
    xymodem()


if __name__ == "__main__":
    sys.exit(main())
