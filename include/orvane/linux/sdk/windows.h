// Linux stand-in for the SDK's windows.h, for widl-generated headers: Orvane's
// platform layer and the names generated code uses (see rpcndr.h).
#pragma once

#include "rpcndr.h"
