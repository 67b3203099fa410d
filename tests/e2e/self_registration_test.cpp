// The COM entry points as a registration tool or a COM client calls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#define KESTO_WITH_REGISTRATION  // the COM entry points are declared for this file
#include "KestoIDCardAPI.h"
#include "support/loaded_library.h"

namespace {

using kesto_test::LoadedLibrary;

// The COM result CLASS_E_CLASSNOTAVAILABLE. The literal is above the signed 32-bit range, so it is
// written unsigned and cast to match the signed return type.
constexpr std::int32_t kClassNotAvailable = static_cast<std::int32_t>(0x80040111u);

struct Identifier {
    unsigned char bytes[16];
};

// The identifiers a caller might ask for: none, IUnknown's, IClassFactory's, an arbitrary one.
const Identifier kIdentifiers[] = {
    {{0}},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
    {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
    {{0x5A, 0x1E, 0x92, 0x3D, 0x07, 0xB4, 0x6C, 0x41, 0xA8, 0x13, 0xE2, 0x77, 0x0C, 0xF9, 0x54, 0x2B}},
};

// Lets the tests use one byte form of an identifier on both platforms. Windows takes GUID
// structures, so the 16 bytes are copied into them; elsewhere the export takes the byte pointers
// directly.
std::int32_t GetClassObject(const LoadedLibrary& library, const Identifier& classId, const Identifier& interfaceId,
                            void** object) {
    auto getClassObject = KESTO_FN(library, DllGetClassObject);
#ifdef _WIN32
    GUID clsid;
    GUID iid;
    std::memcpy(&clsid, classId.bytes, sizeof clsid);
    std::memcpy(&iid, interfaceId.bytes, sizeof iid);
    return getClassObject(clsid, iid, object);
#else
    return getClassObject(classId.bytes, interfaceId.bytes, object);
#endif
}

class SelfRegistration : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests don't look up
    // exports in a library that failed to load.
    void SetUp() override { ASSERT_TRUE(library_.loaded()); }
    LoadedLibrary library_;
};

TEST_F(SelfRegistration, EveryClassObjectRequestIsRefusedWithANullObject) {
    for (const Identifier& classId : kIdentifiers) {
        for (const Identifier& interfaceId : kIdentifiers) {
            int sentinel = 0;
            // Starts out non-null, so finding null afterwards proves that the library wrote it
            // during the refusal.
            void* object = &sentinel;
            EXPECT_EQ(kClassNotAvailable, GetClassObject(library_, classId, interfaceId, &object));
            EXPECT_EQ(nullptr, object);
        }
    }
}

TEST_F(SelfRegistration, ClassObjectRequestWithoutAResultPointerIsRefusedWithoutAWrite) {
    // Same refusal code as with a result pointer: the missing pointer must neither change the
    // answer nor be written through.
    EXPECT_EQ(kClassNotAvailable, GetClassObject(library_, kIdentifiers[1], kIdentifiers[2], nullptr));
}

TEST_F(SelfRegistration, UnregisteringWhatWasNeverRegisteredSucceedsEveryTime) {
    auto unregisterServer = KESTO_FN(library_, DllUnregisterServer);
    ASSERT_NE(nullptr, unregisterServer);
    EXPECT_EQ(0, unregisterServer());
    // The second call shows that unregistering is repeatable, with no state left by the first.
    EXPECT_EQ(0, unregisterServer());
}

// Loads its own library instead of using the fixture, so that the first question is asked before
// any other export has run. A 0 is S_OK, meaning the library may be unloaded.
TEST(SelfRegistrationFreshLoad, MayUnloadBeforeAndAfterOtherCalls) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded());
    auto canUnloadNow = KESTO_FN(library, DllCanUnloadNow);
    ASSERT_NE(nullptr, canUnloadNow);
    EXPECT_EQ(0, canUnloadNow());

    void* object = nullptr;
    GetClassObject(library, kIdentifiers[3], kIdentifiers[1], &object);
    EXPECT_EQ(0, canUnloadNow());
    // Results of the calls between the checks are ignored on purpose: whether they succeed or
    // fail, none may leave the library holding itself in memory.
    KESTO_FN(library, DllRegisterServer)();
    EXPECT_EQ(0, canUnloadNow());
    KESTO_FN(library, DllUnregisterServer)();
    EXPECT_EQ(0, canUnloadNow());
    KESTO_FN(library, Kesto_OpenPort)(1001);
    KESTO_FN(library, Kesto_ClosePort)(1001);
    EXPECT_EQ(0, canUnloadNow());
    // A read with no photo, so that it leaves no file behind.
    KESTO_FN(library, Kesto_SetPhotoType)(4);
    IdentityRecord record;
    for (int i = 0; i < 3; ++i) KESTO_FN(library, Kesto_ReadMsg)(1001, 1, &record);
    EXPECT_EQ(0, canUnloadNow());
}

}  // namespace
