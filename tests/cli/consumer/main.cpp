// Calls the two entry points that do no work: enough to show that the
// header, the library and its host-services layer were found and linked.
#include <zamwp/zamwp.h>

int main() {
  uint16_t zero = 7;
  const bool ok = ZAMPOSTSEG(0, 0, 0, 0, 0, 0) == 1 && ZAMPREUNSEG(0, 0, 0, 0, 0, 0, &zero) == 1 && zero == 0;
  return ok ? 0 : 1;
}
