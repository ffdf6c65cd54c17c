/*
 * Passes the named resource's value, null included, straight to the decoder.
 */
#include "font/FontTable.h"

#include "font/Resource.h"
#include "font/Unserializer.h"

namespace morvel::font {

rt::Value loadFontTable(std::string_view name) { return Unserializer::run(Resource::getString(name)); }

}  // namespace morvel::font
