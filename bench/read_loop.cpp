// SPDX-License-Identifier: Apache-2.0
// The floor snrmap is measured against: every file named on the command
// line read to its end, twice over, with a plain read loop into one buffer.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char> buffer(1 << 20);
  long long total = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 1; i < argc; ++i) {
      const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        std::perror(argv[i]);
        return 1;
      }
      for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += got;
      ::close(fd);
    }
  }
  std::printf("%lld bytes\n", total);
  return 0;
}
