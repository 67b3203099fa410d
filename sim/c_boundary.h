// Nothing thrown inside the stand-ins crosses their C interface: the body's exception becomes
// the function's failure value (or nothing, for a function without a result).
#pragma once

namespace kesto::sim {

template <typename Result, typename Body>
Result WithoutExceptions(Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <typename Body>
void WithoutExceptions(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace kesto::sim
