/*
 * Bundles the demo's start-up work into callbacks that the process entry runs later, with class
 * registration kept separate so that it can be called alone.
 */
#include "app/Startup.h"

#include "app/Test.h"
#include "font/Unserializer.h"
#include "platform/host/PlatformClasses.h"
#include "text/TextClasses.h"

void registerDemoClasses() {
    nme::registerClasses();
    tovan::gui::text::registerClasses();
    rt::registerClass(Test::info());
    rt::registerClass(morvel::font::Unserializer::info());
    rt::registerClass(morvel::font::Resource::info());
    morvel::font::Unserializer::startResolver = rt::registryResolver();
}

// Runs nothing itself; the lambda keeps only the pointer, so the table must outlive the returned
// steps.
rt::StartupSteps demoStartup(const morvel::font::ResourceEntry* resources) {
    return {
        .registerResources = [resources] { morvel::font::registerResources(resources); },
        .registerClasses = registerDemoClasses,
        .main = [] { Test::main(); },
    };
}
