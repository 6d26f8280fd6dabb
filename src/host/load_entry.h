// The load entry's work: choosing the binding for the design's top level, and making the library
// active with its four commands and its quit/restart callback.
#pragma once

namespace numeko {

enum class Binding { None, Vhdl, Verilog };

// Classifies the design's top region (looking through regions that only wrap another).
Binding chooseBinding();

// Everything the exported entry does, over the host services already looked up.
void loadEntry() noexcept;

}  // namespace numeko
