/*
 * Reports which register tables of a stream start still lack data. LogMissingRegisterData walks
 * the tables, AbsentRows counts the marked rows of each, and the findings are joined into one
 * error line.
 */
#include "camlib/models/register_data.h"

#include <cstdio>
#include <string>

#include "camlib/core/trace_log.h"
#include "camlib/usb/absent_rows.h"

namespace calvex
{

uint32_t TableRows(const DataTable &t)
{
    // A rowWords of 0 counts as no rows instead of dividing by zero.
    return t.rowWords ? t.count / t.rowWords : 0;
}

uint32_t AbsentRows(const DataTable &t)
{
    uint32_t absent = 0;
    for (uint32_t row = 0; row < TableRows(t); ++row) {
        const uint32_t at = row * t.rowWords;
        // Only the first word of a row carries the mark.
        if (t.words32 ? t.words32[at] == kAbsentRow32 : t.words[at] == kAbsentRow)
            ++absent;
    }
    return absent;
}

void LogMissingRegisterData(const DataTables &tables)
{
    std::string list;
    for (size_t i = 0; i < tables.count; ++i) {
        const DataTable &t = tables.tables[i];
        const uint32_t absent = AbsentRows(t);
        if (absent == 0)
            continue;
        // Longer items are cut at 127 characters.
        char item[128];
        std::snprintf(item, sizeof item, "%s%s (%u of %u rows)", list.empty() ? "" : ", ", t.name,
                      absent, TableRows(t));
        list += item;
    }
    if (!list.empty())
        logError("%s: register data absent, not sent: %s", "InitSensor", list.c_str());
}

} // namespace calvex
