#include "runtime/Error.h"

namespace rt {

Error::Error(std::string message) : value_(Value::string(message)), text_(std::move(message)) {}
Error::Error(Value raised) : value_(std::move(raised)), text_(value_.toString()) {}
Error::Error(Value raised, std::string text) : value_(std::move(raised)), text_(std::move(text)) {}

}  // namespace rt
