// The registration steps against a system whose every answer the test chooses.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "registration/self_registration.h"
#include "registration/typelib_id.h"

namespace {

using kesto::platform::Guid;
using kesto::platform::TypeLibrary;
namespace registration = kesto::registration;

// The bytes all differ, so a swapped or misplaced one shows in the text form checked below.
const Guid kOtherId = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
// The last eight bytes rise in one identifier and fall in the other, which makes their order
// visible in the expected key names: 1, 2, 3 and so on print as 0102-030405060708.
const Guid kInterfaceA = {0xA0000001, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const Guid kInterfaceB = {0xB0000002, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};

// The system as the fake makes it look, and what registration asked of it.
struct FakeSystem {
    // The defaults describe a system where registering would succeed and nothing is registered
    // yet; a test changes only the answers it is about.
    bool moduleLoads = true;
    bool attributesReadable = true;
    Guid moduleId = registration::TypeLibraryId();
    bool registrarAccepts = true;
    bool registered = false;
    bool stillRegisteredAfterDelete = false;  // e.g. a registration the delete does not reach
    bool deleteSucceeds = true;
    std::vector<Guid> interfaces;

    int registerCalls = 0;
    // Counts loads of both the module's library and the registered one; released must end up equal
    // to it.
    int loaded = 0;
    int released = 0;
    std::vector<std::string> deleted;
};
// The service lambdas capture nothing and work on this object directly, so assigning a fresh
// FakeSystem resets every answer and counter at once.
FakeSystem g_fake;

// These two integers only lend their addresses as distinct handles. The fake never reads through a
// handle, and code given one must treat it as opaque.
int g_moduleLibrary = 0;
int g_registeredLibrary = 0;
TypeLibrary* Handle(int& object) { return reinterpret_cast<TypeLibrary*>(&object); }

registration::RegistrationServices FakeServices() {
    registration::RegistrationServices services;
    services.loadModuleTypeLibrary = []() -> TypeLibrary* {
        if (!g_fake.moduleLoads) return nullptr;
        ++g_fake.loaded;
        return Handle(g_moduleLibrary);
    };
    // Answers only for our identifier, version 1.0 and locale 0. A request for anything else looks
    // like an absent registration, so the interfaces would not be found and the removal test would
    // fail.
    services.loadRegisteredTypeLibrary = [](const Guid& id, std::uint16_t major, std::uint16_t minor,
                                            std::uint32_t locale) -> TypeLibrary* {
        if (!g_fake.registered || !registration::SameGuid(id, registration::TypeLibraryId()) || major != 1 ||
            minor != 0 || locale != 0) {
            return nullptr;
        }
        ++g_fake.loaded;
        return Handle(g_registeredLibrary);
    };
    // Leaves the output identifier unwritten on failure, so a caller has to look at the return
    // value first.
    services.typeLibraryIdentifier = [](TypeLibrary*, Guid* id) {
        if (!g_fake.attributesReadable) return false;
        *id = g_fake.moduleId;
        return true;
    };
    // Checks that the module's own library is handed over, not the registered one. The call is
    // counted even when it is refused.
    services.registerTypeLibrary = [](TypeLibrary* library) {
        EXPECT_EQ(Handle(g_moduleLibrary), library);
        ++g_fake.registerCalls;
        if (g_fake.registrarAccepts) g_fake.registered = true;
        return g_fake.registrarAccepts;
    };
    services.describedInterfaces = [](TypeLibrary*) { return g_fake.interfaces; };
    // A null handle is accepted but not counted, which keeps the balance with loaded exact.
    services.releaseTypeLibrary = [](TypeLibrary* library) {
        if (library != nullptr) ++g_fake.released;
    };
    services.guidRegistryForm = kesto::platform::GuidRegistryForm;
    // The path is recorded before the outcome is decided, so refused deletions show up in the list
    // too. Only deleting under TYPELIB changes whether the library still counts as registered.
    services.deleteClassesRootTree = [](const std::string& path) {
        g_fake.deleted.push_back(path);
        if (!g_fake.deleteSucceeds) return false;
        if (path.rfind("TYPELIB\\", 0) == 0) g_fake.registered = g_fake.stillRegisteredAfterDelete;
        return true;
    };
    return services;
}

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Built from the header's text rather than with GuidRegistryForm, so a mistake in that function
// cannot hide in the expected value.
const std::string kTypeLibKey = "TYPELIB\\{" + Upper(KESTO_TYPELIB_UUID) + "}";

class SelfRegistrationSteps : public ::testing::Test {
protected:
    void SetUp() override { g_fake = FakeSystem(); }
    // Sees only the last state of g_fake. A test that replaces it midway has to compare the two
    // counts itself before doing so.
    void TearDown() override { EXPECT_EQ(g_fake.loaded, g_fake.released) << "every loaded library is released"; }
};

TEST_F(SelfRegistrationSteps, IdentifierIsTheOneOfTheHeaderInRegistryForm) {
    EXPECT_EQ("{" + Upper(KESTO_TYPELIB_UUID) + "}", kesto::platform::GuidRegistryForm(registration::TypeLibraryId()));
    EXPECT_EQ("{11223344-5566-7788-99AA-BBCCDDEEFF00}", kesto::platform::GuidRegistryForm(kOtherId));
}

TEST_F(SelfRegistrationSteps, RegistrationFailsWithoutRegisteringWhenTheTypeLibraryIsNotOurs) {
    struct Case {
        const char* what;
        void (*arrange)();
        int registerCalls;
    };
    // The last column separates refusals made before the registrar is asked (0 calls) from the
    // registrar's own refusal (1 call).
    const Case cases[] = {
        {"module has no loadable type library", [] { g_fake.moduleLoads = false; }, 0},
        {"attributes cannot be read", [] { g_fake.attributesReadable = false; }, 0},
        {"type library has another identifier", [] { g_fake.moduleId = kOtherId; }, 0},
        {"registrar refuses", [] { g_fake.registrarAccepts = false; }, 1},
    };
    for (const Case& c : cases) {
        g_fake = FakeSystem();
        c.arrange();
        // The value has its top bit set and does not fit a signed 32-bit integer, hence the cast;
        // as a result it is negative.
        EXPECT_EQ(static_cast<std::int32_t>(0x80040200u), registration::RegisterServer(FakeServices())) << c.what;
        EXPECT_EQ(c.registerCalls, g_fake.registerCalls) << c.what;
        EXPECT_FALSE(g_fake.registered) << c.what;
        EXPECT_EQ(g_fake.loaded, g_fake.released) << c.what;
    }
}

TEST_F(SelfRegistrationSteps, RegistrationOfOurTypeLibrarySucceeds) {
    EXPECT_EQ(0, registration::RegisterServer(FakeServices()));
    EXPECT_EQ(1, g_fake.registerCalls);
    EXPECT_TRUE(g_fake.registered);
}

// With nothing registered no library loads, so there are no interfaces to list, yet the deletion
// of the key is still attempted.
TEST_F(SelfRegistrationSteps, UnregisteringNothingDeletesTheKeyThatIsNotThereAndSucceeds) {
    EXPECT_EQ(0, registration::UnregisterServer(FakeServices()));
    EXPECT_EQ(std::vector<std::string>{kTypeLibKey}, g_fake.deleted);
}

TEST_F(SelfRegistrationSteps, UnregisteringRemovesTheInterfacesOnceTheLibraryIsGone) {
    g_fake.registered = true;
    g_fake.interfaces = {kInterfaceA, kInterfaceB};
    EXPECT_EQ(0, registration::UnregisterServer(FakeServices()));
    // Order matters in this comparison: the type library's key goes first, then the interfaces in
    // the order the library lists them.
    std::vector<std::string> expected = {kTypeLibKey, "Interface\\{A0000001-0001-0002-0102-030405060708}",
                                         "Interface\\{B0000002-0003-0004-0807-060504030201}"};
    EXPECT_EQ(expected, g_fake.deleted);
}

TEST_F(SelfRegistrationSteps, InterfacesStayWhileTheLibraryCanStillBeLoaded) {
    g_fake.registered = true;
    // The deletion reports success, but a later load still finds the library. Its interfaces are
    // then still in use, so they stay, and the result is 0 all the same.
    g_fake.stillRegisteredAfterDelete = true;
    g_fake.interfaces = {kInterfaceA};
    EXPECT_EQ(0, registration::UnregisterServer(FakeServices()));
    EXPECT_EQ(std::vector<std::string>{kTypeLibKey}, g_fake.deleted);
}

TEST_F(SelfRegistrationSteps, UnregisteringFailsWhenTheKeyCannotBeDeleted) {
    g_fake.registered = true;
    g_fake.deleteSucceeds = false;
    g_fake.interfaces = {kInterfaceA};
    EXPECT_EQ(static_cast<std::int32_t>(0x80040200u), registration::UnregisterServer(FakeServices()));
    // The failed deletion of the key ends the work: no interface key is even attempted.
    EXPECT_EQ(std::vector<std::string>{kTypeLibKey}, g_fake.deleted);
}

}  // namespace
