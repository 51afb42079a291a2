#pragma once
// A string table in which every id used by a test maps to itself, so tests can tell which id
// a text came from.

#include <initializer_list>

#include "app/app_globals.h"
#include "app/map_loader.h"

namespace calvex::test
{

inline MapLoader &identityStrings(std::initializer_list<const char *> ids)
{
    static MapLoader *table = new MapLoader; // lives for the test binary
    g_ml = table; // a test's own MapLoader may have taken the global over
    for (const char *id : ids)
        table->insert(id, id, false);
    return *table;
}

} // namespace calvex::test
