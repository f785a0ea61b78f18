// The one error type of the system: every failure carries a number, the
// source that raised it and a Spanish description.
#pragma once

#include <stdexcept>
#include <string>

namespace sysfuncs {

class Error : public std::runtime_error {
  public:
    // An error with its number, source and description.
    Error(long number, std::string source, std::string description);

    // The error number (engine, driver or class-specific).
    long Number() const noexcept { return number_; }
    // The source that raised it ("OpenDB", "nomProceso", ...).
    const std::string& Source() const noexcept { return source_; }
    // The Spanish description shown to the operator.
    const std::string& Description() const noexcept { return description_; }

    // The same number and description under another source; the way a public
    // member re-raises what failed beneath it.
    [[noreturn]] void Reraise(const std::string& source) const;

  private:
    long number_;
    std::string source_;
    std::string description_;
};

// Well-known numbers of the conversion layer.
enum ErrorNumber : long {
    errOverflow = 6,
    errTypeMismatch = 13,
    errInvalidUseOfNull = 94,
};

}  // namespace sysfuncs
