#include <cstdio>

int main() {
  std::fputs("The window is not available in this build.\n", stderr);
  return 1;
}
