// The caller's own input paths of Kesto_PhotoToStrBase64 and Kesto_BmpToJpeg: a link is
// followed, as any program's open follows it; what is no regular file (a FIFO, a device, a
// folder) is refused at once, never read or waited on. (Outputs never follow a link: see
// read_file_safety_test and base64_exports_test.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "KestoIDCardAPI.h"
#include "support/test_paths.h"
#include "unit/image_fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(InputPaths, LinksAreFollowedAndWhatIsNoRegularFileIsRefused) {
    kesto_test::ScratchDirectory dir("input-paths");
    const std::string bmp = dir.File("photo.bmp");
    kesto_test::WriteFile(bmp, kesto_test::MakeBmp(kesto_test::Gradient(8, 6), kesto_test::BmpKind{24}));
    const std::string bytes = kesto_test::ReadFile(bmp);

    constexpr int kEither = 1;  // a device name is an entry or not as the system sees it
    struct Case {
        std::string what;
        std::string path;
        bool read;      // the input is the photo's bytes
        int converted;  // the conversion's result: it reports only a missing source
    };
    std::vector<Case> cases;
    std::string why;
    const std::string link = dir.File("link.bmp"), dangling = dir.File("dangling.bmp"), gone = dir.File("gone.bmp");
    if (kesto_test::MakeSymbolicLink(bmp, link, &why)) cases.push_back({"a link to the photo", link, true, 0});
    else std::printf("links not tried: %s\n", why.c_str());
    // Made to a file that then goes: a link that was seen to lead somewhere.
    kesto_test::WriteFile(gone, "x");
    if (why.empty() && kesto_test::MakeSymbolicLink(gone, dangling, &why)) {
        fs::remove(gone);
        cases.push_back({"a link to nothing", dangling, false, KESTO_E_NO_SOURCE});
    }
    cases.push_back({"the photo itself", bmp, true, 0});
    cases.push_back({"a folder", dir.path(), false, 0});
#ifdef _WIN32
    cases.push_back({"a device", "NUL", false, kEither});
#else
    cases.push_back({"a device", "/dev/zero", false, 0});
    // No writer ever comes: opening it must not wait.
    const std::string fifo = dir.File("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({"a FIFO no one writes", fifo, false, 0});
    const std::string fifoLink = dir.File("pipe-link.bmp");
    if (kesto_test::MakeSymbolicLink(fifo, fifoLink, &why)) cases.push_back({"a link to a FIFO", fifoLink, false, 0});
#endif

    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.File("out" + std::to_string(++n) + ".jpg");
        std::vector<char> text((bytes.size() + 2) / 3 * 4 + 1, 'x');
        int length = -1;
        EXPECT_EQ(Kesto_PhotoToStrBase64(text.data(), &length, c.path.c_str()), c.read ? 0 : KESTO_E_FILE_READ) << c.what;
        EXPECT_EQ(length, c.read ? static_cast<int>((bytes.size() + 2) / 3 * 4) : -1) << c.what;
        int converted = Kesto_BmpToJpeg(c.path.c_str(), out.c_str());
        if (c.converted != kEither) {
            EXPECT_EQ(converted, c.converted) << c.what;
        }
        EXPECT_EQ(kesto_test::FileSize(out) > 0, c.read) << c.what;
    }
}

}  // namespace
