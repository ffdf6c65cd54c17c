// Startup.h - the demo's start-up steps, for the process entry.
#pragma once

#include "font/Resource.h"
#include "runtime/Entry.h"

// Resources from `resources` (the embedded table in the program; tests hand
// in another), then every class, the static initialisers, and Test.main.
rt::StartupSteps demoStartup(const morvel::font::ResourceEntry* resources);
