// qf_camera driven by a VISCA client this project did not write: the npm visca-over-ip package
// sends the commands and matches their replies; what it set, its inquiries read back, and its
// zoom direct completes with the lens at the target.
#include <gtest/gtest.h>
#include <string>

#include "client_drive.h"
#include "qf_test.h"

namespace {

TEST(ViscaClientE2E, AnIndependentClientSetsInquiresAndZooms)
{
    ASSERT_TRUE(client::installed()) << "the client is not installed: run scripts/setup test";
    qft::Root root;
    auto cam = qft::start_camera(root);
    client::expect_all_done(client::drive(3001), cam->output());
}

}  // namespace
