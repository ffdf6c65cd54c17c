// Startup.h - the demo's start-up steps, for the process entry.
#pragma once

#include "font/Resource.h"
#include "runtime/Entry.h"

// Registers every class of the demo under its name (the platform's, the
// text classes and Test) and makes the registry the decoder's resolver.
// The demo's start-up and tagdump both call it.
void registerDemoClasses();

// Resources from `resources` (the embedded table in the program; tests hand
// in another), then every class, the static initialisers, and Test.main.
rt::StartupSteps demoStartup(const morvel::font::ResourceEntry* resources);
