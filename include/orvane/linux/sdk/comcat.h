// Linux stand-in for the SDK's comcat.h, for widl-generated headers: CATID
// and IEnumGUID come from Orvane's platform layer (orvane/linux/com.h).
#pragma once

#include "rpcndr.h"
