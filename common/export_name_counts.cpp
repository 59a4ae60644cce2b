#include "common/export_name_counts.h"

namespace {

thread_local ExportNameCounts *innermost = nullptr;

} // namespace

ExportNameCounts::ExportNameCounts() : m_outer(innermost)
{
    innermost = this;
}

ExportNameCounts::~ExportNameCounts()
{
    innermost = m_outer;
}

ExportNameCounts *ExportNameCounts::current()
{
    return innermost;
}
