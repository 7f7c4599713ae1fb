/* Another program that holds the Windows clipboard open: it opens it, says so on its
 * standard output, and keeps it open until it is ended. */

#include <stdio.h>
#include <windows.h>

int main(void) {
  if (!OpenClipboard(NULL)) {
    printf("OpenClipboard failed: error %lu\n", GetLastError());
    return 1;
  }
  printf("holding the clipboard\n");
  fflush(stdout);
  for (;;) Sleep(INFINITE);
}
