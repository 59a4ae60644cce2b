#include "platform/version.h"

std::string programVersion()
{
    return LUMENO_VERSION;
}

std::string programVersionTag()
{
    return "V" + programVersion();
}
