// Loopback ports on which nothing listens, for servers a test starts and addresses that must fail.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// `count` different ports, free a moment ago: all are held until every one is chosen.
inline std::vector<int> FreePorts(int count) {
  std::vector<int> sockets, ports;
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ports.push_back(ntohs(address.sin_port));
    } else {
      ports.push_back(0);
    }
    if (fd >= 0) sockets.push_back(fd);
  }
  for (const int fd : sockets) close(fd);
  return ports;
}

inline int FreePort() {
  return FreePorts(1)[0];
}
