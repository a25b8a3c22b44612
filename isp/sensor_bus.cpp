// The bus the sensor attribute names, and register access over it.
#include "sensor_bus.h"

#include "isp_attr.h"
#include "base/qf_math.h"

namespace {

enum class bus { none, spi, i2c };

// The bus of the last set-up.
bus g_bus = bus::none;

bus attr_bus() { return g_bus; }

}  // namespace

int sensor_driver_init(uint32_t bus_type, uint32_t i2c_address)
{
    g_bus = bus_type == SNS_BUS_SPI ? bus::spi : i2c_address != 0 ? bus::i2c : bus::none;
    switch (g_bus) {
    case bus::spi: return sensor_spi_init();
    case bus::i2c: return sensor_i2c_init(i2c_address & 0xFF);
    default: return 0;
    }
}

int sensor_driver_exit(void)
{
    switch (attr_bus()) {
    case bus::spi: return sensor_spi_exit();
    case bus::i2c: return sensor_i2c_exit();
    default: return 0;
    }
}

int qf_sensor_write(uint32_t reg, uint32_t value)
{
    switch (attr_bus()) {
    case bus::spi: return sensor_spi_write(reg, value & 0xFF);
    case bus::i2c: return sensor_i2c_write(reg, value & 0xFF);
    default: return 0;
    }
}

int qf_sensor_read(uint32_t reg)
{
    switch (attr_bus()) {
    case bus::spi: return sensor_spi_read(reg);
    case bus::i2c: return sensor_i2c_read(reg);
    default: return 0;
    }
}

int sensor_table_prog(const uint32_t *table, int (*write)(uint32_t reg, uint32_t value))
{
    if (!table) return -1;
    for (;; ++table) {
        uint32_t hi = *table >> 16, lo = *table & 0xFFFF;
        if (hi == SENSOR_PROG_END) break;
        if (hi == SENSOR_PROG_DELAY)
            delay_ms(lo);
        else
            write(hi, lo);
    }
    return 0;
}
