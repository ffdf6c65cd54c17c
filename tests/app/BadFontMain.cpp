// The demo with a resource table whose font text does not decode.
#include "app/Startup.h"

namespace {
const unsigned char kBroken[] = "q:32oy6:ascentd952.32";
const morvel::font::ResourceEntry kTable[] = {
    {"morvel", sizeof kBroken - 1, kBroken},
    {"", 0, nullptr},
};
}  // namespace

int main() { return rt::runProcess(demoStartup(kTable)); }
