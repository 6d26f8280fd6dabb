// Debug trace points. They cost nothing and print nothing; they mark where a trace would help.
#pragma once

namespace dbg {

template <typename... Args>
inline void trace(const char* /*format*/, Args&&... /*args*/) {}

}  // namespace dbg
