#include "sysfuncs/error.h"

namespace sysfuncs {

Error::Error(long number, std::string source, std::string description)
    : std::runtime_error(source + " (" + std::to_string(number) + "): " + description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

void Error::Reraise(const std::string& source) const {
    throw Error(number_, source, description_);
}

}  // namespace sysfuncs
