#pragma once

namespace lib {
// The program's entry: builds the application and runs its event loop.
int run(int argc, char** argv);
}  // namespace lib
