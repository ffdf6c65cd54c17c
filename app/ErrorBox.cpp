// ErrorBox.h where the console of a console program stays: nothing to do.
#include "app/ErrorBox.h"

namespace morvel {

void showErrorWhereItCanBeRead(std::string_view) {}

}  // namespace morvel
