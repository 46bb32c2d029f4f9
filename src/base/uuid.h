#pragma once
// Random identifiers (recordings, pin windows, installations). Any thread.
#include <string>

namespace base {

// A new random UUID version 4, lower-case hexadecimal with hyphens
// (36 characters, e.g. "3f2c9a1e-6b0d-4c1e-9a57-0b8e2d4f6a13").
std::string new_uuid_v4();

}  // namespace base
