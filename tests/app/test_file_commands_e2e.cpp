// The commands whose effect is a file, in the running camera, with the flash unable to take the
// file: a folder standing at the write's temporary name, the folder full (a small tmpfs filled to
// its last page), the folder read-only (bound read-only over itself). Each command answers its
// failure (Not Executable, or the factory set's failure reply) and the old file stays, byte for
// byte; with the folder free again the same command is done and its file written. The mounts are
// made in the test's own mount namespace, so nothing of them reaches the machine. (The lens-offset
// correction writes through the same whole-file write; its own test has a folder where its file
// goes, as its correction runs minutes of the module's clock.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint16_t PORT = 3001;
const std::string DEBUG_ON = "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD";
const char *const kFolders[] = {"/qf/fac", "/qf/app"};

std::vector<std::string> norm(std::vector<std::string> l)
{
    for (std::string &s : l) s = qft::to_hex(qft::hex_bytes(s));
    return l;
}

// The test's mounts stay in a namespace of its own (and never propagate out of it).
std::string private_mounts()
{
    static const std::string why = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount --make-rprivate /: ") + std::strerror(errno);
        return std::string();
    }();
    return why;
}

// What keeps the files of the root's folders from being written; undone when it goes.
class Fault {
public:
    virtual ~Fault() = default;
};

// A folder at each file's temporary name (the write makes its file there, then renames it).
class TempPathTaken : public Fault {
public:
    TempPathTaken(const qft::Root &root, const std::vector<std::string> &files)
    {
        for (const std::string &f : files) {
            dirs_.push_back(root.path(f) + ".tmp");
            EXPECT_EQ(::mkdir(dirs_.back().c_str(), 0755), 0) << dirs_.back() << ": " << std::strerror(errno);
        }
    }
    ~TempPathTaken() override
    {
        for (const std::string &d : dirs_) ::rmdir(d.c_str());
    }

private:
    std::vector<std::string> dirs_;
};

// Each folder mounted over by something of its own kind; unmounted at the end.
class Mounted : public Fault {
public:
    ~Mounted() override
    {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }

protected:
    std::vector<std::string> mounts_;
};

// The flash full: each folder a small tmpfs holding what the folder held, filled to the last page.
class FolderFull : public Mounted {
public:
    explicit FolderFull(const qft::Root &root)
    {
        for (const char *folder : kFolders) {
            const std::string dir = root.path(folder);
            std::map<std::string, std::string> files;
            for (const auto &e : fs::directory_iterator(dir))
                if (e.is_regular_file()) files[e.path().filename()] = root.read(std::string(folder) + "/" + e.path().filename().string()).value_or("");
            if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") != 0) {
                ADD_FAILURE() << "tmpfs over " << dir << ": " << std::strerror(errno);
                continue;
            }
            mounts_.push_back(dir);
            for (const auto &[name, content] : files) root.write(std::string(folder) + "/" + name, content);
            const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
            const std::string chunk(4096, 'f');
            for (size_t n = chunk.size(); n > 0;)
                if (::write(fd, chunk.data(), n) < 0) n /= 2;
            ::close(fd);
        }
    }
};

// The folder read-only: bound over itself, then made read-only.
class FolderReadOnly : public Mounted {
public:
    explicit FolderReadOnly(const qft::Root &root)
    {
        for (const char *folder : kFolders) {
            const std::string dir = root.path(folder);
            if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                ADD_FAILURE() << "bind " << dir << ": " << std::strerror(errno);
                continue;
            }
            mounts_.push_back(dir);
            EXPECT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);
        }
    }
};

struct FaultKind {
    const char *name;
    std::function<std::unique_ptr<Fault>(const qft::Root &, const std::vector<std::string> &files)> make;
    bool full;  // an empty file still fits
};

const FaultKind kFaults[] = {
    {"TempPathIsAFolder", [](const qft::Root &r, const std::vector<std::string> &f) { return std::make_unique<TempPathTaken>(r, f); },
     false},
    {"FolderFull", [](const qft::Root &r, const std::vector<std::string> &) { return std::make_unique<FolderFull>(r); }, true},
    {"FolderReadOnly", [](const qft::Root &r, const std::vector<std::string> &) { return std::make_unique<FolderReadOnly>(r); },
     false},
};

// A command whose effect is a file: what sets it up (a file content written by the test, packets
// sent first), the command, its replies when the file cannot be written and when it is, and a
// request whose answer tells what the camera runs with: a command not done changes none of it.
struct FileCommand {
    const char *name;
    const char *file;
    std::optional<std::string> file_before;  // written by the test first
    std::vector<std::string> before;         // packets sent first (their replies are not looked at)
    std::string command;
    std::vector<std::string> failed, done;
    std::string state = "";
    bool empty_file = false;  // what it writes is an empty file
    const char *module = nullptr;  // the simulated module set up first (a control line)
    bool later = false;            // its reply comes later, from the frame thread
};

const std::string SN = "SN0123456789";

const std::vector<FileCommand> &file_commands()
{
    static const std::vector<FileCommand> rows = {
        // The saved settings. Each command first meets a file it would change.
        {"CustomSave", "/qf/fac/visca.txt", std::nullopt, {"81 01 04 4F 00 00 00 0B FF"}, "81 01 04 3F 01 7F FF",
         {"90 41 FF", "90 61 41 FF"}, {"90 41 FF", "90 51 FF"}},
        {"PresetReset", "/qf/fac/visca.txt", std::nullopt, {"81 01 04 4F 00 00 00 0B FF", "81 01 04 3F 01 7F FF"},
         "81 01 04 3F 00 7F FF", {"90 41 FF", "90 61 41 FF"}, {"90 41 FF", "90 51 FF"}},
        {"CameraReset", "/qf/fac/visca.txt", std::nullopt, {"81 01 04 4F 00 00 00 0B FF", "81 01 04 3F 01 7F FF"},
         "81 01 04 19 03 FF", {"90 41 FF", "90 38 EE 00", "90 61 41 FF"}, {"90 41 FF", "90 38 EE 00", "90 51 FF"}},
        {"DigitalZoomMaximumRegister", "/qf/fac/visca.txt", std::nullopt, {}, "81 01 04 24 52 0A 0B FF",
         {"90 41 FF", "90 61 41 FF"}, {"90 41 FF", "90 51 FF"}, "81 09 04 40 1B FF"},
        {"Register56", "/qf/fac/visca.txt", std::nullopt, {}, "81 01 04 24 56 01 02 FF", {"90 41 FF", "90 61 41 FF"},
         {"90 41 FF", "90 51 FF"}, "81 09 04 24 56 FF"},
        {"ThresholdScaleRegister", "/qf/fac/visca.txt", std::nullopt, {}, "81 01 04 24 5F 00 08 FF",
         {"90 41 FF", "90 61 41 FF"}, {"90 41 FF", "90 51 FF"}, "81 09 04 24 5F FF"},
        // The production record and the configuration lines (debug mode on).
        {"RecordEmptied", "/qf/fac/fac_opt.txt", SN, {}, "51 B0", {"51 B0 F1 FF"}, {"51 B0 F0 FF"}, "", true},
        {"RecordSerialNumber", "/qf/fac/fac_opt.txt", std::string(), {}, "51 B1 01" + qft::text_hex(SN), {"51 B1 F1 FF"},
         {"51 B1 01 FF"}},
        {"FirstConfigurationLine", "/qf/app/config", std::string("old=1\n"), {}, "51 B1 04" + qft::text_hex("a=1\n"),
         {"51 B1 F1 FF"}, {"51 B1 04 FF"}},
        {"FurtherConfigurationLine", "/qf/app/config", std::string("old=1\n"), {}, "51 B1 05" + qft::text_hex("b=2\n"),
         {"51 B1 F1 FF"}, {"51 B1 04 FF"}},
        // The centre cross: shown and moved 5 pixels left, then saved; the saved slot cleared.
        {"CentreSave", "/qf/fac/privacymask.txt", std::string(80, '\0'), {"51 B9 01 80", "51 B9 13 80 05"}, "51 B9 02 80",
         {"51 BB 02 80 00 FF"}, {"51 BB 02 80 01 FF"}, "51 B9 30 80"},
        {"CentreClear", "/qf/fac/privacymask.txt", std::nullopt, {}, "51 B9 20 80", {}, {}, "51 B9 30 80"},
        // The defect-pixel calibration of a sensor with hot pixels: its reply comes when it ends.
        {"DefectPixelCalibration", "/qf/fac/dpc", std::nullopt, {}, "51 BA 01 80", {"51 BA 01 80 00 FF"},
         {"51 BA 01 80 01 FF"}, "", false, "dpc defects 40 8 7", true},
        // The video format last: it holds its socket (ACK only), freed by an IF_Clear after it.
        {"VideoFormatRegister", "/qf/fac/visca.txt", std::nullopt, {}, "81 01 04 24 72 01 04 FF", {"90 41 FF", "90 61 41 FF"},
         {"90 41 FF"}, "81 09 04 24 72 FF"},
    };
    return rows;
}

std::vector<std::string> files_of(const std::vector<FileCommand> &rows)
{
    std::vector<std::string> v;
    for (const FileCommand &r : rows)
        if (std::find(v.begin(), v.end(), r.file) == v.end()) v.push_back(r.file);
    return v;
}

class FileCommandsE2E : public ::testing::TestWithParam<FaultKind> {
protected:
    void SetUp() override
    {
        const std::string why = private_mounts();
        ASSERT_TRUE(why.empty()) << why;
    }
    void TearDown() override
    {
        if (HasFailure() && cam_) std::cerr << cam_->output();
    }
    std::vector<std::string> exchange(const std::string &hex) { return qft::visca_exchange(u_, PORT, qft::hex_bytes(hex)); }
    // A command whose reply comes later: the factory reply it ends with.
    std::vector<std::string> exchange_later(const std::string &hex)
    {
        u_.send(PORT, qft::hex_bytes(hex));
        std::vector<std::string> got;
        qft::wait_until(
            [&] {
                const auto d = u_.recv(1000ms);
                if (d && !d->empty() && (*d)[0] == 0x51) got.push_back(qft::to_hex(*d));
                return !got.empty();
            },
            60000ms, 1ms);
        return got;
    }
    std::vector<std::string> run(const FileCommand &row) { return row.later ? exchange_later(row.command) : exchange(row.command); }
    double sensor_fps()
    {
        const std::string s = qft::sim_ctl(root_, "sensor");
        const size_t at = s.find("fps ");
        return at == std::string::npos ? 0 : std::stod(s.substr(at + 4));
    }

    qft::Root root_;
    std::unique_ptr<qft::Process> cam_;
    qft::Udp u_;
};

TEST_P(FileCommandsE2E, AFileThatCannotBeWrittenIsAnsweredAsNotDoneAndTheOldOneStays)
{
    const std::vector<FileCommand> &rows = file_commands();
    cam_ = qft::start_camera(root_);
    exchange(DEBUG_ON);
    for (const FileCommand &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.file_before) root_.write(row.file, *row.file_before);
        if (row.module) qft::sim_ctl(root_, row.module);
        for (const std::string &b : row.before) exchange(b);
        const std::optional<std::string> old = root_.read(row.file);
        const std::vector<std::string> state = row.state.empty() ? std::vector<std::string>{} : exchange(row.state);
        const double fps = sensor_fps();
        if (GetParam().full && row.empty_file) {
            // An empty file takes no room: a full flash takes it.
            const std::unique_ptr<Fault> fault = GetParam().make(root_, files_of(rows));
            EXPECT_EQ(run(row), norm(row.done));
            EXPECT_EQ(root_.read(row.file), std::string());
            continue;
        }
        {
            const std::unique_ptr<Fault> fault = GetParam().make(root_, files_of(rows));
            EXPECT_EQ(run(row), norm(row.failed));
            EXPECT_EQ(root_.read(row.file), old) << "the old file stays";
        }
        for (const std::string &f : files_of(rows)) EXPECT_FALSE(root_.exists(f + ".tmp")) << f;
        if (!row.state.empty()) {
            EXPECT_EQ(exchange(row.state), state) << row.state << ": what the camera runs with";
        }
        // The sensor runs at the rate it ran at (a video format not saved is not run).
        EXPECT_TRUE(qft::wait_until([&] { return std::abs(sensor_fps() - fps) < 0.1; })) << sensor_fps() << ", not " << fps;
        EXPECT_EQ(run(row), norm(row.done)) << "with the folder free again";
        EXPECT_NE(root_.read(row.file), old) << "written";
    }
    EXPECT_EQ(exchange("81 01 00 01 FF"), norm({"90 50 FF"}));
    EXPECT_TRUE(cam_->running());
}

INSTANTIATE_TEST_SUITE_P(Faults, FileCommandsE2E, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
