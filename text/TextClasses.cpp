/*
 * Hands both text class infos to the runtime, TextField's first, then Glyph's.
 */
#include "text/TextClasses.h"

#include "text/Glyph.h"
#include "text/TextField.h"

namespace tovan::gui::text {

void registerClasses() {
    rt::registerClass(TextField::info());
    rt::registerClass(Glyph::info());
}

}  // namespace tovan::gui::text
