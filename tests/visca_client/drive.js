// Drives a camera over UDP with the npm visca-over-ip client: its commands and its reply
// matching, never bytes of our own making, except the inquiries it has no helper for (built as
// its own ViscaCommand records). Prints one line per step: "name: result".
//   node drive.js HOST PORT [--zoom]
'use strict';
const { ViscaCamera, ViscaCommand, Constants } = require('visca-over-ip');

const [host, port] = [process.argv[2] || '127.0.0.1', Number(process.argv[3] || 3001)];
const withZoom = process.argv.includes('--zoom');
const cam = new ViscaCamera(host, port);
const hex = (bytes) => bytes.map((b) => b.toString(16).padStart(2, '0').toUpperCase()).join(' ');

// The client hands an inquiry's answer to the command without its first data byte, so the raw
// datagrams are kept as well: the last one that is not an ACK is the answer.
let lastReply = null;
cam.client.on('message', (d) => {
    if ((d[1] & 0xf0) !== Constants.MSGTYPE_ACK) lastReply = [...d];
});

function send(cmd, ms = 3000) {
    return new Promise((resolve) => {
        const timer = setTimeout(() => resolve('no answer'), ms);
        cmd.on('complete', () => {
            clearTimeout(timer);
            resolve('complete');
        });
        cmd.on('error', () => {
            clearTimeout(timer);
            resolve('error ' + hex(lastReply || []));
        });
        cam.sendCommand(cmd);
    });
}

async function inquire(code) {
    const cmd = new ViscaCommand({ messageType: Constants.MSGTYPE_INQUIRY, dataType: Constants.DATATYPE_CAMERA, data: [code] });
    lastReply = null;
    const r = await send(cmd);
    return r === 'complete' ? hex(lastReply) : r;
}

// Settings reach the snapshot on the blocks' own ticks: ask until the answer is there.
async function inquireUntil(code, want, tries = 100) {
    let got;
    for (let i = 0; i < tries; ++i) {
        got = await inquire(code);
        if (got === want) break;
        await new Promise((r) => setTimeout(r, 50));
    }
    return got;
}

async function main() {
    // The client's socket connects asynchronously; nothing can go out before that.
    await new Promise((r) => cam.client.once('connect', r));
    const say = (name, v) => console.log(`${name}: ${v}`);
    say('white balance manual', await send(ViscaCommand.cameraWBMode(5)));
    say('inquiry 35', await inquireUntil(0x35, '90 50 05 FF'));
    say('red gain 200', await send(ViscaCommand.cameraGainRDirect(200)));
    say('inquiry 43', await inquireUntil(0x43, '90 50 00 00 0C 08 FF'));
    say('backlight on', await send(ViscaCommand.cameraBacklightCompensation(true)));
    say('inquiry 33', await inquire(0x33));
    say('inquiry 47', await inquire(0x47));
    if (withZoom) {
        say('zoom direct 2000', await send(ViscaCommand.cameraZoomDirect(0x2000), 20000));
        say('inquiry 47 after zoom', await inquire(0x47));
    }
    cam.client.close();
}

main().catch((e) => {
    console.log('failed: ' + e);
    process.exit(1);
});
