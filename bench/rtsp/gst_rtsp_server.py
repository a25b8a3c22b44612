#!/usr/bin/python3
"""GStreamer's RTSP server serving an H.264 Annex B file in a loop at a fixed frame rate, for
comparison with the camera's server: rtsp://127.0.0.1:PORT/stream1, RTP payload type 96, one
shared pipeline for every client. Usage: gst_rtsp_server.py FILE PORT FPS"""
import sys

import gi

gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

path, port, fps = sys.argv[1], sys.argv[2], int(sys.argv[3])
Gst.init(None)

data = open(path, 'rb').read()


def split_nals(b):
    """NAL units with their start codes."""
    out, i, start = [], 0, None
    while i + 3 <= len(b):
        if b[i] == 0 and b[i + 1] == 0 and b[i + 2] == 1:
            s = i - 1 if i > 0 and b[i - 1] == 0 else i
            if start is not None:
                out.append(b[start:s])
            start = s
            i += 3
            continue
        i += 1
    if start is not None:
        out.append(b[start:])
    return out


# Access units: the units up to and including each picture's slice.
frames, cur = [], b''
for nal in split_nals(data):
    hdr = nal[3] if nal[2] == 1 else nal[4]
    cur += nal
    if hdr & 0x1F in (1, 5):
        frames.append(cur)
        cur = b''

state = {'i': 0, 'srcs': []}


class Factory(GstRtspServer.RTSPMediaFactory):
    def do_create_element(self, url):
        return Gst.parse_launch(
            'appsrc name=src is-live=true format=time do-timestamp=true '
            'caps=video/x-h264,stream-format=byte-stream,alignment=au '
            '! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1')

    def do_configure(self, media):
        src = media.get_element().get_by_name('src')
        state['srcs'].append(src)


def push():
    i = state['i']
    buf = Gst.Buffer.new_wrapped(frames[i % len(frames)])
    buf.duration = Gst.SECOND // fps
    for src in list(state['srcs']):
        if src.emit('push-buffer', buf) != Gst.FlowReturn.OK:
            state['srcs'].remove(src)
    state['i'] = i + 1
    return True


server = GstRtspServer.RTSPServer()
server.set_address('0.0.0.0')
server.set_service(port)
factory = Factory()
factory.set_shared(True)
server.get_mount_points().add_factory('/stream1', factory)
server.attach(None)
GLib.timeout_add(1000 // fps, push)
print('ready', flush=True)
GLib.MainLoop().run()
