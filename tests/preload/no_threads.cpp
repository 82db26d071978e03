// Preloaded into a program, this library makes every thread it asks for
// fail as a limit on processes makes it fail (EAGAIN), for the tests of
// what the tool does where no thread can be had. The suite runs as root,
// which such limits do not hold.
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t* /*thread*/, const pthread_attr_t* /*attributes*/, void* (* /*start*/)(void*),
                              void* /*argument*/) {
  return EAGAIN;
}
