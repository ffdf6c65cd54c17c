#include "runtime/Error.h"

namespace rt {

Error::Error(std::string message) : value_(Value::string(message)), text_(std::move(message)) {}
Error::Error(Value raised) : value_(std::move(raised)), text_(value_.toString()) {}

}  // namespace rt
