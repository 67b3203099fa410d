// Without a type-library registrar the entry points register nothing and say so.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdint>

#define KESTO_WITH_REGISTRATION  // the COM entry points are declared for this file
#include "KestoIDCardAPI.h"
#include "support/loaded_library.h"

namespace {

using kesto_test::LoadedLibrary;

constexpr std::int32_t kTypeLibraryFailed = static_cast<std::int32_t>(0x80040200u);

TEST(TypeLibraryRegistrationPosix, RegisteringReportsTheTypeLibraryFailureAndUnregisteringFindsNothing) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded());
    auto registerServer = KESTO_FN(library, DllRegisterServer);
    auto unregisterServer = KESTO_FN(library, DllUnregisterServer);
    ASSERT_NE(nullptr, registerServer);
    ASSERT_NE(nullptr, unregisterServer);
    EXPECT_EQ(kTypeLibraryFailed, registerServer());
    EXPECT_EQ(kTypeLibraryFailed, registerServer());
    EXPECT_EQ(0, unregisterServer());
}

}  // namespace
#endif
