// A server's process of its own for the out-of-band tests on Windows: connects to the endpoint
// at argv[1] (dotted address) and argv[2] (port), sends the bytes of a command to run "run" and
// waits until the endpoint drops the connection. Exit status 0 when all of that worked.
#include <winsock2.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return 3;
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = inet_addr(argv[1]);
    in.sin_port = htons(static_cast<u_short>(std::atoi(argv[2])));
    const char message[] = {0x65, 0x03, 0, 0, 0, 'r', 'u', 'n'};
    if (socket == INVALID_SOCKET ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        ::send(socket, message, sizeof message, 0) != int(sizeof message)) {
        return 4;
    }
    char byte;
    while (::recv(socket, &byte, 1, 0) > 0) {
    }
    closesocket(socket);
    WSACleanup();
    return 0;
}
