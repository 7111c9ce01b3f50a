// What a sweep refuses: bad input named before anything runs, or a
// directory that holds another sweep. what() is the message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace quenzary::sweep {

class SweepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quenzary::sweep
