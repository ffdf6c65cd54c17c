// ErrorBox.h - the demo's error line also in a message box, on Windows,
// when nobody would see its console: started from Explorer, a console
// program gets a console of its own, which closes with it the moment it
// ends. Started from a console (cmd, a script, the tests), the console is
// shared and stays, and no box is shown.
//
//     steps.onError = morvel::showErrorWhereItCanBeRead;
//
// NME_ERROR_BOX=PATH (for tests) writes the box's text to PATH instead of
// showing a box, which would wait for a click.
#pragma once

#include <string_view>

namespace morvel {

// Whether a box is wanted: the console has no process but this one.
inline bool errorBoxWanted(unsigned long processesOnTheConsole) { return processesOnTheConsole == 1; }

// Shows `message` in a box when errorBoxWanted holds for this process's
// console; does nothing elsewhere, and on other systems.
void showErrorWhereItCanBeRead(std::string_view message);

}  // namespace morvel
