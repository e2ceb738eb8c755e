/* The demo app's program: greets and ends. Its version resource shows in the uninstall report. */
#include <stdio.h>

int main(void) {
  puts("Hello from Demo App");
  return 0;
}
