// Debug trace points. They cost nothing and print nothing; they mark where a trace would help.
#pragma once

namespace numeko::dbg {

template <typename... Args>
inline void trace(const char* /*format*/, Args&&... /*args*/) {}

}  // namespace numeko::dbg
