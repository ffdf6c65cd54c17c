// main.cpp - the process entry: the one place that knows every subsystem.
//
// Start-up runs in a fixed order: resources before any class exists, every
// class registered under its name, the static initialisers (the platform's
// load its native module), then Test.main, which returns when the window
// closes. One catch-all prints "Error : <text>"; the exit status is 1 then
// and 0 after a normal run.
#include "app/Test.h"
#include "font/Resource.h"
#include "font/Unserializer.h"
#include "platform/PlatformClasses.h"
#include "runtime/Entry.h"
#include "text/TextClasses.h"

int main() {
    return rt::runProcess({
        .registerResources = [] { morvel::font::registerResources(morvel::font::embeddedResources()); },
        .registerClasses = [] {
            nme::registerClasses();
            tovan::gui::text::registerClasses();
            rt::registerClass(Test::info());
            morvel::font::Unserializer::DEFAULT_RESOLVER = rt::registryResolver();
        },
        .main = [] { Test::main(); },
    });
}
