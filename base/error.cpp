/*
 * Rethrows the exception in flight and sorts it by type into a kind and a text.
 */
#include "base/error.hpp"

#include <exception>
#include <new>

#include "numeric/fatal.hpp"

namespace gorva {

ErrorReport describe_current_error() {
    try {
        throw;
    } catch (const AllocationFailure& e) {
        return {ErrorKind::OutOfMemory, e.what()};
    } catch (const std::bad_alloc&) {
        return {ErrorKind::OutOfMemory, "allocation failure"};
    } catch (const Error& e) {
        // Must stay ahead of std::exception, Error's base, or its kind would be lost to Internal.
        return {e.kind(), e.what()};
    } catch (const std::exception& e) {
        return {ErrorKind::Internal, e.what()};
    } catch (...) {
        return {ErrorKind::Internal, "unknown error"};
    }
}

}  // namespace gorva
