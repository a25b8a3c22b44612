// Recording children for the VO block: each registers through the block's real register
// callback and writes what it receives into one event log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "recording_children.h"
#include "vo/vo_block.h"

namespace vot {

using Event = qft::ChildEvent;
using qft::bytes;

struct Block : qft::BlockChildren<Block, 3> {
    static constexpr const char *kChild[3] = {"SCALER", "VOUT", "VENC"};
    static constexpr size_t kSlice[3] = {sizeof(scaler_attr_s), sizeof(vout_attr_s), sizeof(venc_attr_s)};
};

inline qft::ChildLog<3> &log() { return Block::log(); }

template <int C>
using Child = qft::RecordingChild<Block, C>;

inline void register_scaler()
{
    vo_scaler_exp_s t{Child<0>::init, Child<0>::visca, Child<0>::priv, Child<0>::fac,
                      Child<0>::run,  Child<0>::attr_set, Child<0>::attr_get};
    ASSERT_EQ(qf_vo_scaler_register_callback(&t), 0);
}

template <int C>
void register_five()
{
    vo_vout_exp_s t{Child<C>::init, Child<C>::visca, Child<C>::priv, Child<C>::attr_set, Child<C>::attr_get};
    ASSERT_EQ(C == 1 ? qf_vo_vout_register_callback(&t) : qf_vo_venc_register_callback(&t), 0);
}

// Registers the three recording children, each answering 0, with an empty log.
inline void register_all()
{
    register_scaler();
    register_five<1>();
    register_five<2>();
    log().reset();
}

}  // namespace vot
