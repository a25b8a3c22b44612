// Start-up of the real qf_camera: the failure rule, the configuration and the factory files.
#include <gtest/gtest.h>

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::Process;
using qft::Root;

// The lines the camera prints once start-up has passed the board and the pool.
constexpr const char *kLoaded = "open so lib successed->/qf/lib/libattr_T9Q4470_B15F_Quillfern.so";

using qft::use_fixture_library;

// Where the last loaded segment of a library ends in its file (debug sections may follow).
uintmax_t loaded_end(const std::string &lib)
{
    std::ifstream f(lib, std::ios::binary);
    ElfW(Ehdr) eh{};
    f.read(reinterpret_cast<char *>(&eh), sizeof eh);
    f.seekg(static_cast<std::streamoff>(eh.e_phoff));
    uintmax_t end = 0;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        f.read(reinterpret_cast<char *>(&ph), sizeof ph);
        if (ph.p_type == PT_LOAD) end = std::max<uintmax_t>(end, ph.p_offset + ph.p_filesz);
    }
    return end;
}

// Cuts the sample library short, as an interrupted copy leaves it; `new_size` gets the end of its
// loaded part.
void cut_library(const Root &root, uintmax_t (*new_size)(uintmax_t))
{
    const std::string lib = root.path("/qf/lib/libattr_T9Q4470_B15F_Quillfern.so");
    std::filesystem::resize_file(lib, new_size(loaded_end(lib)));
}

// Start-up is complete when the camera answers the ready poll on its command channel.
bool comes_up(const Root &, Process &p)
{
    return qft::camera_ready(p);
}

struct Case {
    const char *name;
    std::function<void(const Root &)> prepare;
    std::map<std::string, std::string> env;
    bool ends;                           // the process ends at start-up
    std::vector<std::string> printed;    // must appear
    std::vector<std::string> absent;     // must not appear
    // What the simulated module shows once the camera is up (or has ended).
    std::function<void(const Root &)> check = nullptr;
};

// The encoder's pictures so far on channel 0.
uint64_t encoded(const Root &root)
{
    const std::string st = qft::sim_ctl(root, "venc");
    const size_t at = st.find("chn 0 ");
    const size_t e = at == std::string::npos ? at : st.find(" encoded ", at);
    return e == std::string::npos ? 0 : std::strtoull(st.c_str() + e + 9, nullptr, 10);
}

void expect_in(const Root &root, const std::string &word, const std::string &what)
{
    const std::string st = qft::sim_ctl(root, word);
    EXPECT_NE(st.find(what), std::string::npos) << word << ":\n" << st;
}

class StartupRule : public ::testing::TestWithParam<Case> {};

TEST_P(StartupRule, EndsOrGoesOnAsTheRuleSays)
{
    const Case &c = GetParam();
    Root root;
    if (c.prepare) c.prepare(root);
    Process p(root, qft::bin("qf_camera"), {}, c.env);
    if (c.ends) {
        auto st = p.wait_exit(30000ms);
        ASSERT_TRUE(st) << p.output();
        EXPECT_NE(*st, 0) << p.output();
        EXPECT_LT(*st, 128) << "ended by a signal:\n" << p.output();
    } else {
        ASSERT_TRUE(comes_up(root, p)) << p.output();
    }
    if (c.check) c.check(root);
    std::string out = p.output();
    for (const auto &s : c.printed) EXPECT_NE(out.find(s), std::string::npos) << "missing \"" << s << "\" in:\n" << out;
    for (const auto &s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << "unexpected \"" << s << "\" in:\n" << out;
}

const Case kCases[] = {
    {"all_good", nullptr, {}, false, {kLoaded, "open file failed", "**** Open the shading correction file failed"}, {"****  ", "failed!"}},
    {"library_missing",
     [](const Root &r) { r.remove("/qf/lib/libattr_T9Q4470_B15F_Quillfern.so"); },
     {},
     true,
     {"**** /qf/lib/libattr_T9Q4470_B15F_Quillfern.so dlopen failed!"},
     {"open so lib", "GPIO", "HI_MPI"}},
    {"library_cut_to_4k",
     [](const Root &r) { cut_library(r, [](uintmax_t) { return uintmax_t{4096}; }); },
     {},
     true,
     {"**** /qf/lib/libattr_T9Q4470_B15F_Quillfern.so dlopen failed!", "past the end of the file"},
     {"open so lib", "GPIO", "HI_MPI"}},
    {"library_cut_in_half",
     [](const Root &r) { cut_library(r, [](uintmax_t size) { return size / 2; }); },
     {},
     true,
     {"**** /qf/lib/libattr_T9Q4470_B15F_Quillfern.so dlopen failed!", "past the end of the file"},
     {"open so lib", "GPIO", "HI_MPI"}},
    {"library_not_elf",
     [](const Root &r) { r.write("/qf/lib/libattr_T9Q4470_B15F_Quillfern.so", std::string(8192, 'x')); },
     {},
     true,
     {"**** /qf/lib/libattr_T9Q4470_B15F_Quillfern.so dlopen failed!"},
     {"open so lib", "GPIO", "HI_MPI"}},
    {"isp_fetch_fails",
     [](const Root &r) { use_fixture_library(r, "FailIsp"); },
     {},
     false,
     {"**** ISP block libattr get failed!"},
     {"**** VPSS block libattr get failed!", "**** OSD block libattr get failed!", "**** VO block libattr get failed!",
      "**** APP block libattr get failed!"}},
    {"library_lacks_functions",
     [](const Root &r) { use_fixture_library(r, "NoText"); },
     {},
     false,
     {"**** VO block libattr get failed!"},
     {"**** ISP block libattr get failed!"}},
    {"gpio_missing",
     [](const Root &r) { r.remove("/dev/qf_gpio"); },
     {},
     true,
     {"**** QF GPIO dev open failed!", "**** GPIO init failed!"},
     {"AN41908"}},
    {"lens_spi_missing",
     [](const Root &r) { r.remove("/dev/spidev1.0"); },
     {},
     true,
     {"**** /dev/spidev1.0 open failed!", "**** AN41908 spi init failed!"},
     {}},
    {"pool_setup_fails", nullptr, {{"QF_SIM_FAIL", "HI_MPI_VB_Init:0xA0028010"}}, false,
     {"HI_MPI_VB_Init failed!", "system init failed with -1!"}, {}},
    {"output_setup_fails",
     [](const Root &r) { r.write("/sim/faults", "HI_MPI_VO_SetPubAttr\n"); },
     {},
     false,
     {">>>> vo vout block init failed!"},
     {},
     [](const Root &r) {
         // The output device stays off; the encoder behind the same block still encodes.
         expect_in(r, "vo", "dev 0");
         EXPECT_TRUE(qft::wait_until([&] { return encoded(r) > 0; }, 30000ms)) << qft::sim_ctl(r, "venc");
     }},
    {"vpss_group_fails",
     [](const Root &r) { r.write("/sim/faults", "HI_MPI_VPSS_CreateGrp\n"); },
     {},
     false,
     {"start VPSS GROUP failed!", ">>>> VPSS block init failed!"},
     {},
     [](const Root &r) {
         expect_in(r, "vpss", "grp 0 created 0");
         expect_in(r, "vo", "dev 1");  // the video output still comes up
     }},
    {"config_not_json",
     [](const Root &r) { r.write("/qf/app/sys.config", "{{{ not json"); },
     {},
     false,
     {kLoaded},
     {}},
    {"config_names_unsafe",
     [](const Root &r) { r.write("/qf/app/sys.config", R"({"username":"../../x","productname":"a/b"})"); },
     {},
     false,
     {"refused", kLoaded},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Table, StartupRule, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Startup, MissingConfigurationIsWrittenAndReadOnTheNextStart)
{
    Root root;
    root.remove("/qf/app/sys.config");
    {
        Process p(root, qft::bin("qf_camera"));
        ASSERT_TRUE(comes_up(root, p)) << p.output();
        EXPECT_EQ(p.output().find("Quillfern->T9Q4470_B15F"), std::string::npos);  // not read back in the same start
        EXPECT_NE(p.output().find(kLoaded), std::string::npos);
    }
    ASSERT_TRUE(root.exists("/qf/app/sys.config"));
    Process p(root, qft::bin("qf_camera"));
    ASSERT_TRUE(comes_up(root, p)) << p.output();
    EXPECT_NE(p.output().find("Quillfern->T9Q4470_B15F->QF_HARDWARE->/qf"), std::string::npos) << p.output();
}

TEST(Startup, FactoryFilesOverlayOnlyWhenWhole)
{
    struct FileCase {
        size_t lens_bytes, shading_bytes;
        bool lens_msg, shading_msg;
    };
    const FileCase cases[] = {
        {8, 12316, false, false},  // whole files are used
        {4, 100, true, true},      // short files count as missing
        {9, 12317, true, true},    // so do long ones
    };
    for (const auto &c : cases) {
        Root root;
        root.write("/qf/fac/lensoffset", std::string(c.lens_bytes, '\0'));  // offsets 0: within the travel
        root.write("/qf/fac/shading", std::string(c.shading_bytes, '\x02'));
        Process p(root, qft::bin("qf_camera"));
        ASSERT_TRUE(comes_up(root, p)) << p.output();
        std::string out = p.output();
        EXPECT_EQ(out.find("open file failed") != std::string::npos, c.lens_msg) << out;
        EXPECT_EQ(out.find("**** Open the shading correction file failed") != std::string::npos, c.shading_msg) << out;
    }
}

// A start-up file replaced by something that is no regular file: a FIFO nobody ever writes (an
// open that waits for a writer would hold start-up for good), a folder, a device. Each file the
// camera opens at start-up is refused like a missing one, with a message naming it; the camera
// comes up and answers on port 3001 (without a font the OSD draws nothing, without a
// configuration the defaults stand).
struct NotAFile {
    const char *name;
    std::function<int(const std::string &path)> make;  // 0 when made
};

class StartupFileKind : public ::testing::TestWithParam<NotAFile> {};

TEST_P(StartupFileKind, IsRefusedLikeAMissingFile)
{
    const char *const files[] = {"/qf/app/sys.config", "/qf/app/courbd.ttf", "/qf/fac/visca.txt", "/qf/fac/privacymask.txt",
                                 "/qf/fac/lensoffset", "/qf/fac/shading",    "/qf/fac/dpc"};
    Root root;
    for (const char *f : files) {
        root.remove(f);
        ASSERT_EQ(GetParam().make(root.path(f)), 0) << f;
    }
    Process p(root, qft::bin("qf_camera"));
    ASSERT_TRUE(comes_up(root, p)) << p.output();
    qft::Udp u;
    const std::vector<std::string> version = qft::visca_exchange(u, 3001, qft::hex_bytes("81 09 00 02 FF"));
    ASSERT_EQ(version.size(), 1u) << p.output();
    EXPECT_EQ(version[0].rfind("90 50", 0), 0u) << version[0];
    const std::string out = p.output();
    for (const char *f : files)
        EXPECT_NE(out.find(root.path(f) + " is not a regular file: not used"), std::string::npos) << f << " in:\n" << out;
    for (const char *said : {kLoaded, "Couldn't load 40 pt font from /qf/app/courbd.ttf", "open file failed",
                             "**** Open the shading correction file failed"})
        EXPECT_NE(out.find(said), std::string::npos) << said << " in:\n" << out;
}

// The attribute library in the same places: refused like a missing library, so start-up ends at
// once with its message instead of waiting in the loader's open.
TEST_P(StartupFileKind, AttributeLibraryIsRefusedLikeAMissingOne)
{
    const char *const lib = "/qf/lib/libattr_T9Q4470_B15F_Quillfern.so";
    Root root;
    root.remove(lib);
    ASSERT_EQ(GetParam().make(root.path(lib)), 0);
    Process p(root, qft::bin("qf_camera"));
    auto st = p.wait_exit(30000ms);
    ASSERT_TRUE(st) << p.output();
    EXPECT_NE(*st, 0) << p.output();
    EXPECT_LT(*st, 128) << "ended by a signal:\n" << p.output();
    const std::string out = p.output();
    EXPECT_NE(out.find(root.path(lib) + " is not a regular file: not used"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("**** ") + lib + " dlopen failed!"), std::string::npos) << out;
    EXPECT_EQ(out.find("GPIO"), std::string::npos) << out;
}

// The same things at the temporary names of the files start-up writes when they are missing (the
// configuration, the saved settings): a FIFO or a link there never holds start-up nor carries the
// write elsewhere; the files come out as regular files. A folder there cannot be replaced: the
// write fails and the camera still comes up.
TEST_P(StartupFileKind, TemporaryNamesOfTheWrittenFilesAreReplaced)
{
    const char *const files[] = {"/qf/app/sys.config", "/qf/fac/visca.txt"};
    Root root;
    for (const char *f : files) {
        root.remove(f);
        ASSERT_EQ(GetParam().make(root.path(f) + ".tmp"), 0) << f;
    }
    Process p(root, qft::bin("qf_camera"));
    ASSERT_TRUE(comes_up(root, p)) << p.output();
    if (std::string(GetParam().name) == "folder") return;
    for (const char *f : files) {
        struct stat st{};
        ASSERT_TRUE(qft::wait_until([&] { return ::lstat(root.path(f).c_str(), &st) == 0; })) << f;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
        EXPECT_GT(st.st_size, 0) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StartupFileKind,
                         ::testing::Values(NotAFile{"fifo", [](const std::string &p) { return ::mkfifo(p.c_str(), 0644); }},
                                           NotAFile{"folder", [](const std::string &p) { return ::mkdir(p.c_str(), 0755); }},
                                           NotAFile{"device", [](const std::string &p) { return ::symlink("/dev/null", p.c_str()); }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Startup, BoardAndPoolAsTheSimulatedModuleSeesThem)
{
    Root root;
    Process p(root, qft::bin("qf_camera"));
    ASSERT_TRUE(comes_up(root, p)) << p.output();
    EXPECT_NE(qft::sim_ctl(root, "vb").find("pool 0 blk 4203840 cnt 16"), std::string::npos);
    EXPECT_NE(qft::sim_ctl(root, "spi").find("/dev/spidev1.0 mode=0xf bits=8 speed=4000000"), std::string::npos);
    std::string gpio = qft::sim_ctl(root, "gpio");
    EXPECT_NE(gpio.find("pin 3.0 out 1"), std::string::npos) << gpio;
    EXPECT_NE(gpio.find("mux 6 1"), std::string::npos) << gpio;
    // The journal shows the pin set-up in its order: the four multiplexing writes come first.
    std::string j = qft::sim_ctl(root, "journal gpio.reuse_set");
    size_t at = 0;
    for (const char *write : {"reg=6 value=1", "reg=8 value=1", "reg=7 value=1", "reg=9 value=1"}) {
        const size_t p = j.find(write, at);
        ASSERT_NE(p, std::string::npos) << write << " missing, or before the write it follows:\n" << j;
        at = p + 1;
    }
}

TEST(Startup, EveryThreadHasItsOwnName)
{
    Root root;
    Process p(root, qft::bin("qf_camera"));
    ASSERT_TRUE(comes_up(root, p)) << p.output();
    // The first channel answers as soon as its thread runs, while start-up goes on to start the
    // threads after it: each carries its name from its start, so the set is whole once they are.
    const char *const kNames[] = {"app_recv3000", "app_recv3001", "app_run", "isp_hisi_run", "isp_run", "vpss_run",
                                  "vo_run",       "rtsp_listen",  "rtsp_send", "venc_stream", "sim_ctl"};
    std::multiset<std::string> names;
    const bool whole = qft::wait_until([&] {
        names = qft::thread_names(p.pid());
        for (const char *n : kNames)
            if (names.count(n) != 1) return false;
        return names.count("qf_camera") == 1;
    });
    EXPECT_TRUE(whole);
    for (const char *n : kNames) EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(names.count("qf_camera"), 1u) << "only the main thread carries the program's name";
}

// The number after "frames " in the module's frame report.
uint64_t frames_of(const Root &root)
{
    const std::string f = qft::sim_ctl(root, "frames");
    const auto at = f.find("\nframes ");
    return at == std::string::npos ? 0 : std::stoull(f.substr(at + 8));
}

TEST(Startup, SteppedClockHoldsTheWholeProgramToItsTime)
{
    Root root;
    Process p(root, qft::bin("qf_camera"), {}, {{"QF_SIM_CLOCK", "step"}});
    // Start-up waits on the module's clock too: it comes up only as the clock is advanced. The
    // measure starts once the command channels answer: the boot restore before them may set the
    // video format again, which restarts the sensor.
    qft::Udp u;
    ASSERT_TRUE(qft::wait_until([&] {
        qft::sim_ctl(root, "advance 100");
        if (qft::sim_ctl(root, "frames").find("flowing 1") == std::string::npos) return false;
        u.send(3000, qft::hex_bytes("81 09 04 40 31 FF"));
        qft::sim_ctl(root, "advance 10");
        auto r = u.recv(100ms);
        return r && r->size() >= 3 && (*r)[0] == 0x90 && (*r)[1] == 0x38;
    }, 60000ms, 1ms)) << p.output();
    for (const char *n : {"advance 1000", "step 25"}) {
        const uint64_t before = frames_of(root);
        EXPECT_EQ(qft::sim_ctl(root, n), "25\n") << n;
        EXPECT_EQ(frames_of(root), before + 25) << n << ": one second at 25 frames a second\n" << p.output();
    }
    EXPECT_EQ(p.output().find("sim clock:"), std::string::npos) << "no thread kept the clock waiting\n" << p.output();
}

}  // namespace
