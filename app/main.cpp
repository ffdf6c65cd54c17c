// main.cpp - the process entry.
//
// Start-up runs in a fixed order: resources before any class exists, every
// class registered under its name, the static initialisers (the platform's
// load its native module), then Test.main, which returns when the window
// closes. One catch-all prints "Error : <text>"; the exit status is 1 then,
// and 0 after a normal run.
#include "app/Startup.h"

int main() { return rt::runProcess(demoStartup(morvel::font::embeddedResources())); }
