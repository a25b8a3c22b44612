// The five built-in gamma curves (gammas 2.0, 1.35, 1.55, 2.4, 2.6), worked out once.
#include <algorithm>
#include <cmath>

#include "gamma.h"

namespace {

struct curves_s {
    uint32_t v[GAMMA_CURVES][GAMMA_NODES];
    curves_s()
    {
        constexpr double g[GAMMA_CURVES] = {2.0, 1.35, 1.55, 2.4, 2.6};
        for (int n = 0; n < GAMMA_CURVES; ++n)
            for (int i = 0; i < GAMMA_NODES; ++i)
                v[n][i] = std::min<uint32_t>(4095, static_cast<uint32_t>(std::floor(4096.0 * std::pow(i / 256.0, 1.0 / g[n]))));
    }
};

const curves_s curves;

}  // namespace

const uint32_t (&ipc_gamma_coefficient)[GAMMA_CURVES][GAMMA_NODES] = curves.v;
