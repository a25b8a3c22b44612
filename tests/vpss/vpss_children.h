// Recording children for the VPSS block: each registers through the block's real register
// callback and writes what it receives into one event log.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "recording_children.h"
#include "sys_result.h"
#include "vpss/vpss_block.h"

namespace vpsst {

using Event = qft::ChildEvent;
using qft::bytes;

struct Block : qft::BlockChildren<Block, 6> {
    static constexpr const char *kChild[6] = {"ICR", "IMAGE", "GAMMA", "DENOISE", "SHARP", "SHADING"};
    static constexpr size_t kSlice[6] = {4, 4, 4, 4, 4, 4};  // the first word of each slice
    static constexpr size_t kRunInfo[6] = {4, 0, sizeof(gamma_info_s), sizeof(denoise_info_s), sizeof(sharp_info_s), 4};
};

inline qft::ChildLog<6> &log() { return Block::log(); }
inline const char *const *const kChild = Block::kChild;

template <int C>
struct Child : qft::RecordingChild<Block, C> {
    // A run publishes its tick into the child's area as its owner would: the word a reader finds
    // first counts the runs handed that area.
    static int run(void *info, void *area)
    {
        const int r = qft::RecordingChild<Block, C>::run(info, area);
        if (area) {
            uint32_t v;
            std::memcpy(&v, area, 4);
            ++v;
            sys_result_publish_bytes(area, &v, 4);
        }
        return r;
    }
};

template <int C>
vpss_child_exp_s six_slots()
{
    return {Child<C>::init, Child<C>::visca, Child<C>::priv, Child<C>::run, Child<C>::attr_set, nullptr};
}

// Registers all six recording children (SHADING with its factory and attr_get slots), each
// answering 0, with an empty log.
inline void register_all()
{
    auto icr = six_slots<0>();
    icr.pfn_private_ctrl = nullptr;  // ICR has no private entry
    ASSERT_EQ(ipc_vpss_icr_register_callback(&icr), 0);
    auto image = six_slots<1>();
    ASSERT_EQ(qf_vpss_image_register_callback(&image), 0);
    auto gamma = six_slots<2>();
    ASSERT_EQ(qf_vpss_gamma_register_callback(&gamma), 0);
    auto denoise = six_slots<3>();
    ASSERT_EQ(qf_vpss_denoise_register_callback(&denoise), 0);
    auto sharp = six_slots<4>();
    ASSERT_EQ(qf_vpss_sharp_register_callback(&sharp), 0);
    vpss_shading_exp_s shading{Child<5>::init, Child<5>::visca, Child<5>::priv,     Child<5>::fac,
                               Child<5>::run,  Child<5>::attr_set, Child<5>::attr_get};
    ASSERT_EQ(qf_vpss_shading_register_callback(&shading), 0);
    log().reset();
}

}  // namespace vpsst
