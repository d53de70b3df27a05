// A private registry for one test.
//
// On Linux the registry is Orvane's store file: TempRegistry points
// ORVANE_REGISTRY at a file in a fresh temporary directory and removes both
// afterwards, so tests never see each other's keys or the user's own. On
// Windows the registry is the system's (under Wine, the prefix's); there is
// nothing to redirect, and tests keep to keys of their own.
#pragma once

#include <string>

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace orv::test {

class TempRegistry {
 public:
  TempRegistry() {
#ifndef _WIN32
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvane-reg-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    store_ = dir_ + "/registry";
    const char* previous = getenv("ORVANE_REGISTRY");
    had_previous_ = previous != nullptr;
    if (had_previous_) previous_ = previous;
    setenv("ORVANE_REGISTRY", store_.c_str(), 1);
#endif
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
  ~TempRegistry() {
#ifndef _WIN32
    if (had_previous_) {
      setenv("ORVANE_REGISTRY", previous_.c_str(), 1);
    } else {
      unsetenv("ORVANE_REGISTRY");
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
#endif
  }

  // The temporary directory and the store file in it (Linux only).
  const std::string& dir() const {
    return dir_;
  }
  const std::string& store() const {
    return store_;
  }

 private:
  std::string dir_;
  std::string store_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace orv::test
