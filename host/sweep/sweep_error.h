// What a sweep refuses: bad input named before anything runs, or a
// directory that holds another sweep. what() is the message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace quenzary::sweep {

class SweepError : public std::runtime_error {
 public:
  explicit SweepError(const std::string& message) : std::runtime_error(message), message_(message) {}
  // The whole message, NUL bytes of the user's input included (what() ends at the first).
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace quenzary::sweep
