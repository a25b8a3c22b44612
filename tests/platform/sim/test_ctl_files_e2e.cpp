// The control commands that write a file (the encoder's and the output's snapshots, an overlay's
// canvas), on the running camera: they write into the root's sim folder only. A name that leads
// anywhere else is refused: out of the root, into the camera's own files, through a link, over
// the module's own socket or over a folder; nothing is written there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "qf_test.h"

namespace fs = std::filesystem;

namespace {

TEST(ControlFiles, WriteIntoTheSimFolderOnly)
{
    qft::Root root;
    auto camera = qft::start_camera(root);
    const std::string config = root.read("/qf/app/sys.config").value_or("");
    ASSERT_FALSE(config.empty());
    // Where a climb from the camera's working folder (qf/app) lands: beside the root.
    const fs::path beside = fs::path(root.dir()).parent_path();
    const std::string tag = "outside-" + std::to_string(::getpid());
    fs::create_directories(root.path("/sim/shots"));
    fs::create_directory_symlink(root.path("/qf/app"), root.path("/sim/away"));

    // The steady overlay has a canvas once the OSD first drew.
    ASSERT_TRUE(qft::wait_until([&] {
        try {
            return !qft::sim_ctl(root, "rgn canvas 0 /sim/first.raw").empty();
        } catch (const std::exception &) {
            return false;
        }
    }, std::chrono::milliseconds(20000)));
    const char *const commands[] = {"venc snapshot", "vo snapshot", "rgn canvas 0"};
    struct Refused {
        const char *name;
        std::string path;
    };
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        const std::string word = std::string(command).substr(0, std::string(command).find(' '));
        const Refused refused[] = {
            {"climbing_out_of_the_root", "../../../" + tag + "-" + word + ".raw"},
            {"the_camera_configuration", "/qf/app/sys.config"},
            {"another_folder_of_the_root", "/tmp/" + word + ".raw"},
            {"climbing_out_of_the_folder", "/sim/../qf/fac/" + word + ".raw"},
            {"through_a_link", "/sim/away/" + word + ".raw"},
            {"the_control_socket", "/sim/ctl"},
            {"a_folder", "/sim/shots"},
        };
        for (const Refused &r : refused) {
            SCOPED_TRACE(r.name);
            EXPECT_THROW(qft::sim_ctl(root, std::string(command) + " " + r.path), std::runtime_error) << r.path;
        }
        EXPECT_FALSE(fs::exists(beside / (tag + "-" + word + ".raw")));
        EXPECT_FALSE(root.exists("/tmp/" + word + ".raw"));
        EXPECT_FALSE(root.exists("/qf/fac/" + word + ".raw"));
        EXPECT_FALSE(root.exists("/qf/app/" + word + ".raw"));
        EXPECT_TRUE(root.read("/qf/app/sys.config").value_or("") == config) << "the camera's configuration was written over";

        // Inside the folder: by its own name, below a folder in it, or relative to it.
        for (const std::string &inside : {"/sim/" + word + ".raw", "/sim/shots/" + word + ".raw", word + "-rel.raw"}) {
            const std::string file = inside[0] == '/' ? inside : "/sim/" + inside;
            EXPECT_EQ(qft::sim_ctl(root, std::string(command) + " " + inside), root.path(file) + "\n");
            EXPECT_GT(root.read(file).value_or("").size(), 1920u * 1080u) << file;
        }
    }
    // The socket still serves.
    EXPECT_EQ(qft::sim_ctl(root, "ping"), "pong\n");
}

}  // namespace
