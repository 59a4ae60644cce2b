#include "tests/support/files.h"

// On its own, so that the checkout's path is compiled into this file only.
std::string sourceFolder()
{
    return LUMENO_SOURCE_DIR "/";
}
