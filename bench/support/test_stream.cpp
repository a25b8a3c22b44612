#include "test_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "rtsp_client.h"

namespace qfb {

bool make_test_stream(const std::string &path)
{
    rtsptest::RunResult r = rtsptest::run(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "4", "-c:v",
         "libx264", "-profile:v", "baseline", "-preset", "veryfast", "-x264-params",
         "keyint=30:min-keyint=30:scenecut=0:repeat-headers=1:threads=1:nal-hrd=cbr", "-b:v", "4M", "-maxrate", "4M",
         "-bufsize", "1M", "-f", "h264", "-y", path},
        std::chrono::milliseconds(120000));
    if (r.status != 0) std::fprintf(stderr, "ffmpeg could not make the stream: %s\n", r.err.c_str());
    return r.status == 0;
}

pid_t start_gst_rtsp_server(const std::string &file, uint16_t port)
{
    const std::string script = std::string(QF_SOURCE_DIR) + "/bench/rtsp/gst_rtsp_server.py";
    const std::string p = std::to_string(port), fps = std::to_string(kTestStreamFps);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    // The system's python: the one that sees python3-gi.
    execl("/usr/bin/python3", "python3", script.c_str(), file.c_str(), p.c_str(), fps.c_str(), static_cast<char *>(nullptr));
    _exit(127);
}

}  // namespace qfb
