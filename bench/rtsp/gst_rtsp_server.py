#!/usr/bin/python3
"""GStreamer's RTSP server (gst-rtsp-server) as the peer of the camera's: an H.264 Annex B file
played in a loop at a fixed frame rate, served at rtsp://127.0.0.1:PORT/stream1 (RTP payload 96)
as one shared media for every client, the way a user sets up a live source: a launch line with
an appsrc, the factory shared, the source found in "media-configure". A feeder thread pushes the
access units at the frame rate, as the camera's encoder thread hands its frames to the server.
Run it with /usr/bin/python3 (the one that sees python3-gi). Usage: gst_rtsp_server.py FILE PORT FPS"""
import sys
import threading
import time

import gi

gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

path, port, fps = sys.argv[1], sys.argv[2], int(sys.argv[3])
Gst.init(None)


def access_units(b):
    """The stream cut after each picture's slice: (SPS, PPS,) slice."""
    units, cur, i, start = [], b'', 0, None
    nals = []
    while i + 3 <= len(b):
        if b[i] == 0 and b[i + 1] == 0 and b[i + 2] == 1:
            s = i - 1 if i > 0 and b[i - 1] == 0 else i
            if start is not None:
                nals.append(b[start:s])
            start = s
            i += 3
            continue
        i += 1
    if start is not None:
        nals.append(b[start:])
    for nal in nals:
        hdr = nal[3] if nal[2] == 1 else nal[4]
        cur += nal
        if hdr & 0x1F in (1, 5):
            units.append(cur)
            cur = b''
    return units


frames = access_units(open(path, 'rb').read())
sources = []
lock = threading.Lock()


def on_media_configure(factory, media):
    # Once per shared media: every client of it is fed by this one source.
    src = media.get_element().get_by_name('src')
    with lock:
        sources.append(src)


def feed():
    period = 1.0 / fps
    start = time.monotonic()
    k = 0
    while True:
        delay = start + k * period - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        buf = Gst.Buffer.new_wrapped(frames[k % len(frames)])
        buf.duration = Gst.SECOND // fps
        with lock:
            live = list(sources)
        for src in live:
            if src.emit('push-buffer', buf) != Gst.FlowReturn.OK:
                with lock:
                    sources.remove(src)  # its media has been torn down
        k += 1


server = GstRtspServer.RTSPServer()
server.set_address('0.0.0.0')
server.set_service(port)
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch('( appsrc name=src is-live=true format=time do-timestamp=true '
                   'caps=video/x-h264,stream-format=byte-stream,alignment=au '
                   '! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )')
factory.set_shared(True)
factory.connect('media-configure', on_media_configure)
server.get_mount_points().add_factory('/stream1', factory)
server.attach(None)
threading.Thread(target=feed, name='feeder', daemon=True).start()
print('ready', flush=True)
GLib.MainLoop().run()
