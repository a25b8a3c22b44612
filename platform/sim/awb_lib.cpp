// The platform's white-balance library on the simulated module: its registration with the ISP
// and the sensor's white-balance defaults callback.
#include <cstring>
#include <string>

#include "mpi/mpi_isp.h"
#include "sim.h"

namespace sim {
namespace {

struct AwbLib {
    std::mutex mu;
    bool registered = false;
    std::string name;
    bool sensor_registered = false;
    uint32_t sensor_id = 0;
    mpi_awb_sensor_register_s sensor{};
};

AwbLib &awb()
{
    // Never destroyed: the ISP threads run until the process ends.
    static AwbLib &s = *new AwbLib;
    return s;
}

// A library record's name: NUL-padded, at most 20 bytes, never empty.
bool lib_name(const mpi_alg_lib_s *lib, std::string *out)
{
    if (!lib) return false;
    size_t n = strnlen(lib->acLibName, sizeof lib->acLibName);
    if (n == 0) return false;
    *out = std::string(lib->acLibName, n);
    return true;
}

}  // namespace

bool awb_lib_registered()
{
    std::lock_guard lk(awb().mu);
    return awb().registered;
}

}  // namespace sim

using sim::awb;
using sim::mpi_call;

HI_S32 HI_MPI_AWB_Register(ISP_DEV dev, const mpi_alg_lib_s *lib)
{
    std::string name;
    bool named = sim::lib_name(lib, &name);
    return mpi_call("HI_MPI_AWB_Register", "dev=" + std::to_string(dev) + " lib=" + name, [&]() -> HI_S32 {
        if (!lib) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        if (dev != 0 || !named) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(awb().mu);
        awb().registered = true;
        awb().name = name;
        return 0;
    });
}

HI_S32 HI_MPI_AWB_UnRegister(ISP_DEV dev, const mpi_alg_lib_s *lib)
{
    return mpi_call("HI_MPI_AWB_UnRegister", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (!lib) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(awb().mu);
        if (!awb().registered) return static_cast<HI_S32>(QF_ERR_UNEXIST);
        awb().registered = false;
        return 0;
    });
}

HI_S32 HI_MPI_AWB_SensorRegCallBack(ISP_DEV dev, const mpi_alg_lib_s *lib, HI_U32 id, const mpi_awb_sensor_register_s *reg)
{
    std::string name;
    bool named = sim::lib_name(lib, &name);
    return mpi_call("HI_MPI_AWB_SensorRegCallBack", "dev=" + std::to_string(dev) + " lib=" + name + " id=" + std::to_string(id),
                    [&]() -> HI_S32 {
                        if (!lib || !reg) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
                        if (dev != 0 || !named) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
                        std::lock_guard lk(awb().mu);
                        awb().sensor = *reg;
                        awb().sensor_id = id;
                        awb().sensor_registered = true;
                        return 0;
                    });
}

HI_S32 HI_MPI_AWB_SensorUnRegCallBack(ISP_DEV dev, const mpi_alg_lib_s *lib, HI_U32 id)
{
    return mpi_call("HI_MPI_AWB_SensorUnRegCallBack", "dev=" + std::to_string(dev) + " id=" + std::to_string(id), [&]() -> HI_S32 {
        if (!lib) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(awb().mu);
        if (!awb().sensor_registered) return static_cast<HI_S32>(QF_ERR_UNEXIST);
        awb().sensor_registered = false;
        return 0;
    });
}
