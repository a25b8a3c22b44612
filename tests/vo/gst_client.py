#!/usr/bin/python3
"""Plays an RTSP URL with GStreamer (rtspsrc ! rtph264depay ! h264parse ! avdec_h264) until N
frames are decoded. Prints 'frames N width W height H colorimetry C' (C as the parser read the
stream's colour description); exit 0 on success, 1 on an error or when no frame came for the
given seconds (a machine that holds the player up only makes it slower). The count so far goes
to stderr each second it grows, to show the player is alive."""
import sys
import time

import gi

gi.require_version('Gst', '1.0')
from gi.repository import GLib, Gst  # noqa: E402

url, protocols, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
Gst.init(None)
pipe = Gst.parse_launch(
    f'rtspsrc name=src location={url} protocols={protocols} latency=200 udp-buffer-size=4194304 '
    f'! rtph264depay ! h264parse '
    f'! avdec_h264 name=dec ! fakesink name=sink sync=false signal-handoffs=true')
state = {'frames': 0, 'w': 0, 'h': 0, 'colorimetry': '-', 'rc': 1, 'err': '', 'told': 0, 'moved': time.monotonic()}
loop = GLib.MainLoop()


def handoff(sink, buf, pad):
    if state['rc'] == 0:
        return  # done; the loop is quitting
    state['frames'] += 1
    state['moved'] = time.monotonic()
    caps = pad.get_current_caps()
    if caps:
        s = caps.get_structure(0)
        state['w'], state['h'] = s.get_value('width'), s.get_value('height')
        if s.has_field('colorimetry'):
            state['colorimetry'] = s.get_value('colorimetry')
    if state['frames'] >= want:
        state['rc'] = 0
        GLib.idle_add(loop.quit)


def on_message(bus, msg):
    if msg.type == Gst.MessageType.ERROR:
        err, dbg = msg.parse_error()
        state['err'] = f'{err.message} {dbg}'
        loop.quit()
    elif msg.type == Gst.MessageType.WARNING and msg.src.get_name() == 'dec':
        err, dbg = msg.parse_warning()
        state['err'] = f'decoder: {err.message} {dbg}'
        loop.quit()
    elif msg.type == Gst.MessageType.EOS:
        loop.quit()


pipe.get_by_name('sink').connect('handoff', handoff)
bus = pipe.get_bus()
bus.add_signal_watch()
bus.connect('message', on_message)
stall = int(sys.argv[4]) if len(sys.argv) > 4 else 20


def watch():
    if state['frames'] != state['told']:
        state['told'] = state['frames']
        print('decoded', state['told'], file=sys.stderr, flush=True)
    if time.monotonic() - state['moved'] >= stall:
        state['err'] = f'no frame for {stall} s'
        loop.quit()
    return True


GLib.timeout_add_seconds(1, watch)
pipe.set_state(Gst.State.PLAYING)
loop.run()
pipe.set_state(Gst.State.NULL)
print(f"frames {state['frames']} width {state['w']} height {state['h']} colorimetry {state['colorimetry']}")
if state['err']:
    print('error', state['err'], file=sys.stderr)
sys.exit(state['rc'])
