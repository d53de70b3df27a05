// The C library's time-zone state (tzset, the `timezone` variable) is shared
// by the whole process and changed by every tzset call: the platform layer's
// readers of the local zone take this lock around their tzset and reads, so
// two threads never race on it.
#pragma once

#include <mutex>

namespace orv::platform {

std::mutex& ZoneLock();

}  // namespace orv::platform
