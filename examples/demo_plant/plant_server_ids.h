// How clients find the demo plant server: its class identifier and ProgID.
#pragma once

#include "orvane/platform.h"

namespace demo {

// {A5B0009D-D5C1-46EF-8EDF-8B469DB53CB3}
inline constexpr CLSID kPlantServerClassId = {
    0xA5B0009D, 0xD5C1, 0x46EF, {0x8E, 0xDF, 0x8B, 0x46, 0x9D, 0xB5, 0x3C, 0xB3}};
inline constexpr const char* kPlantServerProgIdText = "Orvane.DemoPlant.1";
#define ORVANE_DEMO_PLANT_PROGID OLESTR("Orvane.DemoPlant.1")
#define ORVANE_DEMO_PLANT_DESCRIPTION OLESTR("Orvane demo plant OPC server")

}  // namespace demo
