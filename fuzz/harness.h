// Shared pieces of the fuzzing harnesses: a private scratch directory and
// the input written into it as a sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenzary::fuzz {

// A directory of this process, created once.
const std::string& ScratchDir();
// Writes the bytes to `name` in the scratch directory; returns its path.
std::string WriteScratch(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace quenzary::fuzz
