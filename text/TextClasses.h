// TextClasses.h - registers the text classes with the runtime's registry.
#pragma once

namespace tovan::gui::text {
void registerClasses();
}
