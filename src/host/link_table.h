// The library-wide state of the link commands (simulationActive, linkTable) and the handlers of
// the four simulator commands.
//
// Threads: the simulator's thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace numeko {

class LinkInstance;

// True between the load entry and the quit or restart callback; commands refuse to work otherwise.
extern bool simulationActive;
// The current links, one per HDL instance, by the instance's full path.
extern std::map<std::string, std::shared_ptr<LinkInstance>> linkTable;

// numekotb (componentMode false) and numekocp (true).
void linkCommand(const void* parameter, bool componentMode);
// numekotbeval.
void immediateCallCommand(const void* parameter);
// nonumekotb.
void unlinkAllCommand();
// The quit and restart action that the load entry gives the binding: ends every link and makes
// the commands inactive. Never throws.
void shutdownLinks(void* userData);

// Ends every link, then closes every connection, whatever its count. Never throws.
void endLinksAndChannels() noexcept;
// Unload: links first, then the registries, the HdlApi object last. Never throws.
void tearDownLibrary() noexcept;

}  // namespace numeko
