#include "core/client_activity.h"

namespace orv {

ClientActivity& ClientActivityRecord() noexcept {
  static ClientActivity record;
  return record;
}

}  // namespace orv
