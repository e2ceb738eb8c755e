/* The smallest console program that does what the uninstaller's start-up path does: write one
   line, read one line, end. The start-up benchmark compares against it. */
#include <windows.h>

int main(void) {
  DWORD done = 0;
  char c;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "Missing\r\n", 9, &done, NULL);
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &done, NULL);
  return 0;
}
