// The owner of a connection's other end on Windows: the process that the extended TCP table
// names for the connecting socket, and the user in that process's token. Under Wine the table
// names no process for other processes' sockets, which are the host's sockets: there the host
// kernel's socket tables tell whether the uid of the connecting socket is that of ours.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/connection_owner.h"
#include "platform/socket_table.h"

namespace numeko::platform {
namespace {

#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

struct Endpoint {
    DWORD address;  // network byte order
    DWORD port;     // network byte order, as the table holds it
};

bool endpointOf(SOCKET socket, bool peer, Endpoint& endpoint) {
    sockaddr_in in{};
    int length = sizeof in;
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&in), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr*>(&in), &length);
    if (result != 0 || in.sin_family != AF_INET) {
        return false;
    }
    endpoint = Endpoint{in.sin_addr.s_addr, in.sin_port};
    return true;
}

bool findOwningProcess(const Endpoint& from, const Endpoint& to, DWORD& pid) {
    std::vector<char> buffer;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between asking for its size and reading it.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size + 1024);
        size = static_cast<DWORD>(buffer.size());
        result = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (result != NO_ERROR) {
        return false;
    }
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        if (row.dwLocalAddr == from.address && (row.dwLocalPort & 0xFFFF) == from.port &&
            row.dwRemoteAddr == to.address && (row.dwRemotePort & 0xFFFF) == to.port) {
            pid = row.dwOwningPid;
            return true;
        }
    }
    return false;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user of a process's token, as a byte copy of its SID; empty when it cannot be read.
std::vector<char> tokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return {};
    }
    const Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<char> information(size);
    if (!GetTokenInformation(token, TokenUser, information.data(), size, &size)) {
        return {};
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid;
    if (!IsValidSid(sid)) {
        return {};
    }
    const auto* bytes = static_cast<const char*>(sid);
    return std::vector<char>(bytes, bytes + GetLengthSid(sid));
}

bool underWine() {
    // Looked up, not linked: Windows' ntdll has no such export.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The whole text of a file; false when it cannot be opened.
bool readFile(const std::string& path, std::string& text) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const Handle owned(file);
    text.clear();
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text.append(chunk, got);
    }
    return true;
}

TableEndpoint tableEndpoint(const Endpoint& endpoint) {
    return TableEndpoint{endpoint.address, ntohs(static_cast<u_short>(endpoint.port))};
}

// Whether the host's socket tables give the connecting socket the uid of our accepted one.
ConnectionOwner hostTableOwner(const Endpoint& theirs, const Endpoint& ours) {
    // Wine maps host paths under \\?\unix, and by default as drive Z:.
    const char* const roots[] = {"\\\\?\\unix", "Z:"};
    std::string tables[2];
    bool found = false;
    for (const char* root : roots) {
        if (readFile(std::string(root) + "\\proc\\net\\tcp", tables[0])) {
            readFile(std::string(root) + "\\proc\\net\\tcp6", tables[1]);
            found = true;
            break;
        }
    }
    if (!found) {
        return ConnectionOwner::Unknown;
    }
    const auto owner = [&](const Endpoint& from, const Endpoint& to, unsigned long& uid) {
        for (const std::string& table : tables) {
            if (socketTableOwner(table, tableEndpoint(from), tableEndpoint(to), uid)) {
                return true;
            }
        }
        return false;
    };
    unsigned long theirUid = 0, ourUid = 0;
    if (!owner(theirs, ours, theirUid) || !owner(ours, theirs, ourUid)) {
        return ConnectionOwner::Unknown;
    }
    return theirUid == ourUid ? ConnectionOwner::SameUser : ConnectionOwner::OtherUser;
}

}  // namespace

ConnectionOwner acceptedConnectionOwner(SocketHandle accepted) {
    const SOCKET socket = static_cast<SOCKET>(accepted);
    Endpoint ours{}, theirs{};
    if (!endpointOf(socket, false, ours) || !endpointOf(socket, true, theirs)) {
        return ConnectionOwner::Unknown;
    }
    DWORD pid = 0;
    if (!findOwningProcess(theirs, ours, pid) || pid == 0) {
        return underWine() ? hostTableOwner(theirs, ours) : ConnectionOwner::Unknown;
    }
    if (pid == GetCurrentProcessId()) {
        return ConnectionOwner::SameUser;
    }
    const std::vector<char> self = tokenUser(GetCurrentProcess());
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (self.empty() || !process) {
        return ConnectionOwner::Unknown;
    }
    const std::vector<char> owner = tokenUser(process.get());
    if (owner.empty()) {
        return ConnectionOwner::Unknown;
    }
    return owner == self ? ConnectionOwner::SameUser : ConnectionOwner::OtherUser;
}

}  // namespace numeko::platform
