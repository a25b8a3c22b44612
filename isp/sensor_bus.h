// The sensor's register buses: SPI on "/dev/spidev0.0", I2C on "/dev/i2c-0", and the one
// register access the sensor drivers use.
#pragma once

#include <cstdint>

int sensor_spi_init(void);
int sensor_spi_write(uint32_t reg, uint32_t value);
int sensor_spi_read(uint32_t reg);
int sensor_spi_exit(void);
// Table rows: register << 16 | value; 0xFFFE << 16 | n waits n ms; 0xFFFF << 16 ends the table.
int sensor_spi_prog(const uint32_t *table);

int sensor_i2c_init(uint32_t address);
int sensor_i2c_write(uint32_t reg, uint32_t value);
int sensor_i2c_read(uint32_t reg);
int sensor_i2c_exit(void);
int sensor_i2c_prog(const uint32_t *table);

constexpr uint32_t SENSOR_PROG_DELAY = 0xFFFE, SENSOR_PROG_END = 0xFFFF;
// A table of the shape above, its rows written with `write` (which keeps a value's low 8 bits).
int sensor_table_prog(const uint32_t *table, int (*write)(uint32_t reg, uint32_t value));

// Sets up the bus the sensor attribute names (its bus_type and i2c_address) for the register
// access below; 0 when it names none.
int sensor_driver_init(uint32_t bus_type, uint32_t i2c_address);
int sensor_driver_exit(void);

// Register access on the bus set up last; 0 with no bus.
int qf_sensor_write(uint32_t reg, uint32_t value);
int qf_sensor_read(uint32_t reg);
