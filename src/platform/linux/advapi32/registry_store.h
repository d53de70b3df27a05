// The registry store file: where it lives, and the two ways to use it.
//
// ReadStore takes a shared lock on "<store>.lock", reads and parses the file.
// UpdateStore takes the exclusive lock, reads and parses the file, lets the
// caller change the tree, and - only if something changed - writes the whole
// tree to a temporary file in the same directory, flushes it to disk and
// renames it over the store. A file that cannot be read or parsed is left
// exactly as it is and its error is returned. Calls from the threads of one
// process are serialised as well, so the store is safe to use from any thread.
#pragma once

#include <functional>
#include <string>

#include "platform/linux/advapi32/registry_tree.h"

namespace orv::platform::registry {

// $ORVANE_REGISTRY, else $XDG_CONFIG_HOME/orvane/registry, else
// $HOME/.config/orvane/registry; ERROR_CANTOPEN when none can be formed.
// Read again on every call, so a change of the environment takes effect at once.
LSTATUS StorePath(std::string* path);

LSTATUS ReadStore(RegTree* tree);

// change returns a registry result; it sets *changed when the tree must be
// written back. Its result is returned when it fails or when the write succeeds.
using StoreChange = std::function<LSTATUS(RegTree& tree, bool* changed)>;
LSTATUS UpdateStore(const StoreChange& change);

}  // namespace orv::platform::registry
