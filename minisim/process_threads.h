// The number of threads of minisim's own process, for tests that check a library leaves none
// behind.
#pragma once

namespace minisim {

// -1 when the system does not tell.
int processThreadCount();

}  // namespace minisim
