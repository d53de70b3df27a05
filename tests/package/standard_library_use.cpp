// Added to the guide's host: a use of the C++ standard library that lives in
// its compiled part (streams), so that the program needs the C++ run time, as
// a real host does.
#include <sstream>
#include <string>

namespace {

std::string Banner() {
  std::ostringstream text;
  text << "my_host " << 5;
  return text.str();
}

const std::string kBanner = Banner();

}  // namespace
