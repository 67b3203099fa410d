// The places where a read allocates memory, named so that tests can make one of them run
// out of memory. In the shipped library no test sets a failure and each point is a no-op.
#pragma once

namespace kesto {

enum class AllocationPoint {
    None,
    FieldFormat,    // a formatted Sex, Nation or date text
    PhotoBasePath,  // the photo base path and its parts
    PhotoPath,      // a photo file's path with its extension
    Base64Buffers,  // the JPEG's bytes and its Base64 text
    FingerprintPath // the fingerprint file's path
};

// Throws std::bad_alloc when a test asked this point to fail; otherwise does nothing.
void ReachAllocationPoint(AllocationPoint point);

namespace testing {
// Makes the next `skip` passes of `point` succeed and the one after that fail, once.
void FailAllocationAt(AllocationPoint point, int skip = 0);
void ClearAllocationFailure();
}  // namespace testing

}  // namespace kesto
