// Placeholder: filled in by the platform layer.
#pragma once
#include "orvane/linux/wintypes.h"
