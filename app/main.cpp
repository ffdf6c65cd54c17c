// main.cpp - the process entry.
//
// Start-up runs in a fixed order: resources before any class exists, every
// class registered under its name, the static initialisers (the platform's
// load its native module), then Test.main, which returns when the window
// closes. One catch-all prints "Error : <text>"; the exit status is 1 then,
// and 0 after a normal run; on Windows the error also shows in a box when
// the console was made for the program alone (ErrorBox.h). The program
// takes no arguments: --help and --version are answered, anything else is
// ignored.
#include "app/CommandLine.h"
#include "app/ErrorBox.h"
#include "app/Startup.h"
#include "platform/os/Files.h"

namespace {

const morvel::ProgramInfo kDemo{
    .name = "morvel-demo",
    .operands = "",
    .summary =
        "Open a 1024 x 768 window showing \"Hello world!\" twice, filled and outlined,\n"
        "drawn from glyph outlines the program carries itself. Drag any glyph with the\n"
        "left mouse button; close the window to quit. Any other argument is ignored.\n",
    .details =
        "Settings, for runs without a person at the screen:\n"
        "  NME_OFFSCREEN=1        no window: render into memory\n"
        "  NME_SNAPSHOT=PATH.png  write the first frame as a PNG and quit\n"
        "  NME_SCRIPT=PATH        replay move/down/up/frame/snapshot/quit lines\n"
        "  NME_PRESENT=texture|surface  how the window shows frames\n"
        "  NME_MODULE_PATH=DIR    where the window module is\n"
        "\n"
        "Exit status: 0 when the window was closed or the run finished, 1 on an error\n"
        "(\"Error : ...\" on standard output), 3 when memory ran out.\n",
    .ignoresOtherArguments = true,
};

}  // namespace

int main(int argc, char** argv) {
    const morvel::CommandLine line = morvel::parseCommandLine(nme::os::commandLineArguments(argc, argv), kDemo);
    if (line.action != morvel::CommandAction::Run) return morvel::answer(line, kDemo, stdout, stderr);
    rt::StartupSteps steps = demoStartup(morvel::font::embeddedResources());
    steps.onError = morvel::showErrorWhereItCanBeRead;
    return rt::runProcess(steps);
}
