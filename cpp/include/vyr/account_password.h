// What every credential rule hands back: an account and a password cut from one digest.
#pragma once

#include <string>

namespace vyr {

struct AccountPassword {
  std::string account;
  std::string password;
};

}  // namespace vyr
