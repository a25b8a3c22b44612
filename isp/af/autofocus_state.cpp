// Autofocus's state between frames and the constant zone weights.
#include "isp/af/autofocus.h"

namespace {

constexpr uint32_t sharpness_s::*kWords[SHARPNESS_WORDS] = {
    &sharpness_s::sum_v1,   &sharpness_s::sum_v2,        &sharpness_s::sum_h1,
    &sharpness_s::sum_h2,   &sharpness_s::sum_luma,      &sharpness_s::sum_highlight,
    &sharpness_s::reserved_6, &sharpness_s::mix1,        &sharpness_s::mix2,
};

constexpr std::array<std::array<uint8_t, AF_ZONE_COLS>, AF_ZONE_ROWS> make_weights()
{
    std::array<std::array<uint8_t, AF_ZONE_COLS>, AF_ZONE_ROWS> w{};
    for (int r = 0; r < AF_ZONE_ROWS; ++r)
        for (int c = 0; c < AF_ZONE_COLS; ++c) w[r][c] = (r >= 3 && r <= 12 && c >= 4 && c <= 12) ? 2 : 1;
    return w;
}

constexpr uint32_t weight_sum(const std::array<std::array<uint8_t, AF_ZONE_COLS>, AF_ZONE_ROWS> &w)
{
    uint32_t s = 0;
    for (const auto &row : w)
        for (uint8_t v : row) s += v;
    return s;
}

}  // namespace

const std::array<std::array<uint8_t, AF_ZONE_COLS>, AF_ZONE_ROWS> afweight = make_weights();
static_assert(weight_sum(make_weights()) == AF_WEIGHT_SUM);

autofocus_state_s g_autofocus;
std::atomic<uint32_t> AF_Speed_Index{7}, AF_Sensitivity_Index{4};

uint32_t sharpness_word(const sharpness_s &s, int word) { return s.*kWords[word]; }
void sharpness_word_set(sharpness_s &s, int word, uint32_t value) { s.*kWords[word] = value; }

void autofocus_state_reset(void)
{
    g_autofocus = autofocus_state_s{};
    AF_Speed_Index = 7;
    AF_Sensitivity_Index = 4;
}
