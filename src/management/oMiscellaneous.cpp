#include "oMiscellaneous.h"

#include <cstdlib>
#include <ctime>

#include <unistd.h>

int32_t Misc_InitRandomGenerator(int32_t a_Seed)
{
  if (a_Seed < 0)
  {
    // Wrapping product computed on unsigned values (signed overflow would be
    // undefined), then read back as signed.
    const uint32_t seconds = static_cast<uint32_t>(static_cast<int32_t>(std::time(nullptr)));
    const uint32_t pid = static_cast<uint32_t>(static_cast<int32_t>(::getpid()));
    a_Seed = static_cast<int32_t>(seconds * pid);
  }
  ::srandom(static_cast<unsigned int>(static_cast<uint32_t>(a_Seed)));
  return a_Seed;
}
