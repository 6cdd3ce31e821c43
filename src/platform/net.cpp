/*
 * Finds a TCP port on the loopback address by letting the kernel choose one for a listening
 * socket, reading it back and closing the socket.
 */
#include "platform/net.hpp"

#include "platform/files.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::expected<std::uint16_t, std::string> free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  const auto fail = [fd] {
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_error_text(error));
  };
  const int yes = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return fail();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for any free port.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(fd, 128) != 0) return fail();
  socklen_t length = sizeof address;
  // getsockname reads back the port the kernel chose.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace platform
