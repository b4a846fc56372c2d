#pragma once

// One error vocabulary for the whole program: an error carries its kind and its text. Library
// code throws; it never ends the process. Each front end turns kinds into exit codes, message
// boxes or Python exceptions in one place (describe_current_error).

#include <stdexcept>
#include <string>
#include <string_view>

namespace gorva {

enum class ErrorKind {
    BadSetting,   // a setting or argument refused before the run
    Input,        // the course file or its values
    Run,          // a run that cannot go on with these settings
    File,         // a result file that cannot be opened or written
    Cancelled,    // stopped on request
    OutOfMemory,  // an allocation failed
    Internal,     // anything else that escaped
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// An error that ends a run; the text is exactly what the "Error" box shows.
class RunError : public Error {
public:
    explicit RunError(const std::string& text, ErrorKind kind = ErrorKind::Run) : Error(kind, text) {}
};

struct ErrorReport {
    ErrorKind kind = ErrorKind::Internal;
    std::string text;
};

// The kind and text of the exception being handled; call it only inside a catch block.
// An allocation failure of the index-range arrays keeps the allocator's text, any other
// std::bad_alloc reads "allocation failure".
ErrorReport describe_current_error();

}  // namespace gorva
