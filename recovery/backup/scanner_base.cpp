#include "recovery/backup/scanner_base.h"

bool ScannerBase::run(int options, ScanHost *host)
{
    m_options = options;
    m_host = host;
    return true;
}
