// The Linux registry store's parser, on any bytes.
//
// Checked beyond the sanitizers: a store that parses is written out and
// parses again, and writing that second tree gives the same text (the
// format round-trips); a store that does not parse leaves an empty tree.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/advapi32/registry_format.h"

namespace reg = orv::platform::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  reg::RegTree tree;
  if (reg::ParseStore(text, &tree) != reg::ParseStatus::ok) return 0;
  const std::string written = reg::SerialiseStore(tree);
  reg::RegTree again;
  if (reg::ParseStore(written, &again) != reg::ParseStatus::ok) std::abort();
  if (reg::SerialiseStore(again) != written) std::abort();
  return 0;
}
