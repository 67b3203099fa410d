// The exports of the built libraries as an attacker calls them: every caller buffer at exactly
// the size docs/api.md gives it, on the heap (where AddressSanitizer sees a byte too far), null
// pointers and strings far longer than any path. Each row is one move and what the export
// must answer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestoCardText.h"
#include "KestoIDCardAPI.h"
#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/test_paths.h"

namespace {

// The exports have already turned the reader's 0x90 into 0, so this is not the value of
// kesto::kReaderOk.
constexpr int kReaderOk = 0;  // the pass-through exports' success
constexpr int kClassNotAvailable = static_cast<int>(0x80040111u);

// n zero bytes on the heap, nothing more.
std::unique_ptr<unsigned char[]> Exact(std::size_t n) { return std::unique_ptr<unsigned char[]>(new unsigned char[n]()); }
// A view for exports that take char*; the unique_ptr still owns the bytes and must outlive the
// pointer.
char* Text(const std::unique_ptr<unsigned char[]>& bytes) { return reinterpret_cast<char*>(bytes.get()); }

// Exact hands out zeroed memory, so this tells whether an export wrote anything non-zero into such
// a buffer.
bool AllZero(const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// One move as data: the two strings label a failure, and the function holds both the call and its
// checks.
struct Row {
    const char* call;
    const char* move;
    // The lambdas capture the test's locals by reference, so they may run only while that test's
    // body is still active.
    std::function<void()> run;  // makes the call and checks the answer
};

std::string CardTextLibrary() {
#ifdef _WIN32
    const char* name = "KestoCardText.dll";
#else
    const char* name = "libKestoCardText.so";
#endif
    return kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + name;
}

// An export of the loaded library by its own declaration.
#define K(name) KESTO_FN(lib_, name)
// DllGetClassObject as the loader finds it: its GUIDs go by address, on Windows (REFCLSID) too.
using GetClassObject = int(KESTO_CALL*)(const void* classId, const void* interfaceId, void** object);

// Gives the test both libraries, a scratch directory for photos and an open port on whichever
// reader discovery finds, with both simulators reset before and after.
class ExportAttacks : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        ASSERT_EQ(K(Kesto_SetPhotoPath)(2, dir_.path().c_str()), 0);
        K(Kesto_SetPhotoName)(0);
        K(Kesto_SetPhotoType)(0);
        // Discovery closes each port it has probed, so the port it returns has to be opened again
        // for the calls that follow.
        port_ = K(Kesto_FindReader)();
        ASSERT_EQ(K(Kesto_OpenPort)(port_), 0);
    }
    void TearDown() override {
        // The photo settings are process-wide state in the library, so they are put back before
        // another test can inherit them.
        K(Kesto_SetPhotoType)(0);
        K(Kesto_SetPhotoName)(0);
        K(Kesto_SetPhotoPath)(0, nullptr);
        K(Kesto_ClosePort)(port_);
        Sim_Reset();
        WltSim_Reset();
    }

    kesto_test::LoadedLibrary lib_;
    kesto_test::LoadedLibrary cards_{CardTextLibrary()};
    kesto_test::ScratchDirectory dir_{"export-attacks"};
    int port_ = 0;
};

// The rows share one open port and one set of library options. A row that changes the photo path,
// name or type therefore sets it back at its end, or the rows after it would start from different
// settings.
TEST_F(ExportAttacks, EveryBufferAtItsDocumentedSizeNullsAndOverLongStrings) {
    const int port = port_;
    const std::string huge(100000, 'a');  // far beyond any path a system takes
    const std::string photo = dir_.File("photo.jpg");
    // The fixed size of 1000 bytes is what the Base64 row computes its buffer and expected length
    // from.
    kesto_test::WriteFile(photo, std::string(1000, '\x5A'));
    // The longest photo base path the reads take: 250 bytes, so its fingerprint path fills 257
    // of the 258 bytes the contract gives.
    std::string longest = dir_.path();
    // Grows the directory to 246 bytes, so that a separator and a three-character name bring the
    // base path to 250. From 40 bytes: room is 205, so 101 are added to make 141; room is 104,
    // giving 242; room is 3, giving 246, and the loop ends. Names stop at 100 bytes, well under
    // the usual limit of 255 for one path component.
    while (longest.size() + 1 + 3 < 250) {
        std::size_t room = 250 - (longest.size() + 1 + 3) - 1;
        longest += kesto_test::PathSeparator() + std::string(room < 100 ? room : 100, 'd');
    }
    std::filesystem::create_directories(longest);

    std::vector<Row> rows = {
        {"Kesto_GetSAMID", "byte[64] on the heap",
         [&] {
             auto id = Exact(64);
             EXPECT_EQ(K(Kesto_GetSAMID)(port, id.get(), 0), kReaderOk);
             // The buffer started as zeros, so a non-zero byte among the first 16 shows that an
             // identifier was written.
             EXPECT_FALSE(AllZero(id.get(), 16));
         }},
        {"Kesto_GetSAMID", "null buffer",
         [&] { EXPECT_NE(K(Kesto_GetSAMID)(port, nullptr, 0), kReaderOk); }},
        {"Kesto_GetSAMIDToStr", "byte[256] on the heap",
         [&] {
             auto text = Exact(256);
             EXPECT_EQ(K(Kesto_GetSAMIDToStr)(port, Text(text), 0), kReaderOk);
             // A length below 256 means the terminator lies inside the buffer; without one, strlen
             // would read past the end of the allocation.
             EXPECT_LT(std::strlen(Text(text)), 256u);
         }},
        {"Kesto_StartFindIDCard, Kesto_SelectIDCard", "byte[64] on the heap",
         [&] {
             auto info = Exact(64);
             // The search's own success code has been folded to 0 as well, and the selection then
             // reuses the same 64-byte block.
             EXPECT_EQ(K(Kesto_StartFindIDCard)(port, info.get(), 0), 0);
             EXPECT_EQ(K(Kesto_SelectIDCard)(port, info.get(), 0), kReaderOk);
         }},
        {"Kesto_ReadBaseMsg", "byte[512] and byte[1024] on the heap",
         [&] {
             auto text = Exact(512), picture = Exact(1024);
             // The lengths go in as the buffer sizes and come back as the data's size: the text's
             // 512 becomes 256, while the photo's stays 1024.
             unsigned textLength = 512, photoLength = 1024;
             EXPECT_EQ(K(Kesto_ReadBaseMsg)(port, text.get(), &textLength, picture.get(), &photoLength, 0), kReaderOk);
             EXPECT_EQ(textLength, 256u);
             EXPECT_EQ(photoLength, 1024u);
         }},
        {"Kesto_ReadBaseMsg", "null buffers and lengths",
         [&] {
             unsigned length = 0;
             // First the data pointers alone are null, then the lengths too. The export forwards
             // them as they are, so the refusal has to come from the reader command.
             EXPECT_NE(K(Kesto_ReadBaseMsg)(port, nullptr, &length, nullptr, &length, 0), kReaderOk);
             EXPECT_NE(K(Kesto_ReadBaseMsg)(port, nullptr, nullptr, nullptr, nullptr, 0), kReaderOk);
         }},
        {"Kesto_ReadNewAppMsg", "byte[512] on the heap",
         [&] {
             auto message = Exact(512);
             unsigned length = 512;
             // A status other than success passes through unchanged, so the caller sees 0x91
             // itself and not a folded value.
             int status = K(Kesto_ReadNewAppMsg)(port, message.get(), &length, 0);
             EXPECT_TRUE(status == kReaderOk || status == 0x91) << status;  // 0x91: the card holds none
         }},
        {"Kesto_ReadBaseFPMsg", "byte[512], byte[1024] and byte[1024] on the heap",
         [&] {
             auto text = Exact(512), picture = Exact(1024), fingerprint = Exact(1024);
             unsigned textLength = 512, photoLength = 1024, fingerprintLength = 1024;
             EXPECT_EQ(K(Kesto_ReadBaseFPMsg)(port, text.get(), &textLength, picture.get(), &photoLength, fingerprint.get(),
                                           &fingerprintLength, 0),
                       kReaderOk);
         }},
        {"Kesto_ReadBaseMsgToFile, Kesto_ReadBaseFPMsgToFile", "paths of 100,000 bytes",
         [&] {
             unsigned a = 0, b = 0, c = 0;
             EXPECT_NE(K(Kesto_ReadBaseMsgToFile)(port, huge.c_str(), &a, huge.c_str(), &b, 0), kReaderOk);
             // Both exports must answer with an error status; which one is left open, since it is
             // the reader command's own.
             EXPECT_NE(K(Kesto_ReadBaseFPMsgToFile)(port, huge.c_str(), &a, huge.c_str(), &b, huge.c_str(), &c, 0), kReaderOk);
         }},
        {"Kesto_GetCOMBaud", "one uint on the heap, and null",
         [&] {
             std::unique_ptr<unsigned[]> baud(new unsigned[1]());
             int status = K(Kesto_GetCOMBaud)(port, baud.get());
             // Discovery tries USB ports first, so the open port may have no rate to give, and
             // 0x21 is accepted beside success.
             EXPECT_TRUE(status == kReaderOk || status == 0x21) << status;  // a rate of a USB reader: none
             // The export dereferences the pointer after a success status, so null has to be
             // answered with a failure.
             EXPECT_NE(K(Kesto_GetCOMBaud)(port, nullptr), kReaderOk);
         }},
        {"Kesto_ReadMsg", "the 547-byte record on the heap, and null",
         [&] {
             auto record = Exact(sizeof(IdentityRecord));
             EXPECT_EQ(K(Kesto_ReadMsg)(port, 0, reinterpret_cast<IdentityRecord*>(record.get())), 0);
             // The record started as zeros, so a non-zero first character shows that the read
             // filled in the photo's file name.
             EXPECT_NE(reinterpret_cast<IdentityRecord*>(record.get())->PhotoFileName[0], '\0');
             // A null record is no error: the read still answers 0.
             EXPECT_EQ(K(Kesto_ReadMsg)(port, 0, nullptr), 0);
         }},
        {"Kesto_ReadFPMsg", "the record and byte[258] on the heap, at the longest base path",
         [&] {
             ASSERT_EQ(K(Kesto_SetPhotoPath)(2, longest.c_str()), 0);
             auto record = Exact(sizeof(IdentityRecord)), path = Exact(258);
             // The fingerprint path must be the same for each of these photo types. Its 246-byte
             // directory, separator and 10-character file name make 257 bytes, and the terminator
             // fills the 258th.
             for (int type : {0, 1, 2, 3}) {
                 K(Kesto_SetPhotoType)(type);
                 EXPECT_EQ(K(Kesto_ReadFPMsg)(port, 0, reinterpret_cast<IdentityRecord*>(record.get()), Text(path)), 0) << type;
                 EXPECT_EQ(std::string(Text(path)), longest + kesto_test::PathSeparator() + "tmp_FP.WLT");
             }
             // Neither output is required: with both the record and the path null the read still
             // succeeds.
             EXPECT_EQ(K(Kesto_ReadFPMsg)(port, 0, nullptr, nullptr), 0);
             // Puts back the plain type and the short directory, which the rows below expect.
             K(Kesto_SetPhotoType)(0);
             ASSERT_EQ(K(Kesto_SetPhotoPath)(2, dir_.path().c_str()), 0);
         }},
        {"Kesto_SetPhotoNameEx, Kesto_ReadMsg", "a name of 100,000 bytes, and null",
         [&] {
             // The setter accepts the name without judging its length. The failure appears at the
             // next read, which returns KESTO_PHOTO_FAILED and leaves PhotoFileName empty.
             EXPECT_EQ(K(Kesto_SetPhotoNameEx)(4, huge.c_str()), 0);
             auto record = Exact(sizeof(IdentityRecord));
             EXPECT_EQ(K(Kesto_ReadMsg)(port, 0, reinterpret_cast<IdentityRecord*>(record.get())), KESTO_PHOTO_FAILED);
             EXPECT_EQ(reinterpret_cast<IdentityRecord*>(record.get())->PhotoFileName[0], '\0');
             EXPECT_EQ(K(Kesto_SetPhotoNameEx)(4, nullptr), 0);
             // Ends the custom naming that the two calls above switched on, so later reads build
             // their usual photo name.
             K(Kesto_SetPhotoName)(0);
         }},
        {"Kesto_SetPhotoPath", "a path of 100,000 bytes, and null",
         [&] {
             // With mode 2 the path is used, so an over-long or null one is refused; mode 1
             // succeeds with the same long string.
             EXPECT_EQ(K(Kesto_SetPhotoPath)(2, huge.c_str()), KESTO_E_DIRECTORY);
             EXPECT_EQ(K(Kesto_SetPhotoPath)(1, huge.c_str()), 0);  // the program's folder: the path is not read
             EXPECT_EQ(K(Kesto_SetPhotoPath)(2, nullptr), KESTO_E_DIRECTORY);
             // Needed because the mode 1 call succeeded and so moved the photo path away from the
             // scratch directory.
             ASSERT_EQ(K(Kesto_SetPhotoPath)(2, dir_.path().c_str()), 0);
         }},
        {"Kesto_GetBmp", "null, and a path of 100,000 bytes",
         [&] {
             EXPECT_EQ(K(Kesto_GetBmp)(port, nullptr), KESTO_E_DECODER);
             EXPECT_EQ(K(Kesto_GetBmp)(port, huge.c_str()), KESTO_E_DECODER);
         }},
        {"Kesto_BmpToJpeg", "nulls, and paths of 100,000 bytes",
         [&] {
             const std::string out = dir_.File("out.jpg");
             // A null or over-long source gives KESTO_E_NO_SOURCE, whereas a null or over-long
             // target still gives KESTO_OK. A caller cannot tell from the result that a file was
             // written.
             EXPECT_EQ(K(Kesto_BmpToJpeg)(nullptr, out.c_str()), KESTO_E_NO_SOURCE);
             EXPECT_EQ(K(Kesto_BmpToJpeg)(photo.c_str(), nullptr), KESTO_OK);
             EXPECT_EQ(K(Kesto_BmpToJpeg)(huge.c_str(), out.c_str()), KESTO_E_NO_SOURCE);
             EXPECT_EQ(K(Kesto_BmpToJpeg)(photo.c_str(), huge.c_str()), KESTO_OK);
             // Only the two calls without a usable source named this target, so the check shows
             // that they created no file.
             EXPECT_FALSE(kesto_test::FileExists(out));
         }},
        {"Kesto_PhotoToStrBase64", "text byte[4 * ceil(1000 / 3) + 1] and the length on the heap",
         [&] {
             // 1000 bytes make 334 groups of three, the last one padded, and 334 * 4 is 1336
             // characters. The terminator brings the buffer to 1337 bytes, but the reported length
             // leaves it out.
             auto text = Exact(4 * ((1000 + 2) / 3) + 1);
             std::unique_ptr<int[]> length(new int[1]());
             EXPECT_EQ(K(Kesto_PhotoToStrBase64)(Text(text), length.get(), photo.c_str()), 0);
             EXPECT_EQ(length[0], 4 * ((1000 + 2) / 3));
             EXPECT_EQ(text[static_cast<std::size_t>(length[0])], 0);
         }},
        {"Kesto_PhotoToStrBase64", "nulls, and a path of 100,000 bytes",
         [&] {
             // The text and the length of 99 are markers: both must be unchanged after the four
             // refused calls, including the one that fails only at reading the file.
             char text[8] = "abcdefg";
             int length = 99;
             EXPECT_EQ(K(Kesto_PhotoToStrBase64)(nullptr, &length, photo.c_str()), KESTO_E_BAD_LENGTH);
             EXPECT_EQ(K(Kesto_PhotoToStrBase64)(text, nullptr, photo.c_str()), KESTO_E_BAD_LENGTH);
             EXPECT_EQ(K(Kesto_PhotoToStrBase64)(text, &length, nullptr), KESTO_E_BAD_LENGTH);
             EXPECT_EQ(K(Kesto_PhotoToStrBase64)(text, &length, huge.c_str()), KESTO_E_FILE_READ);
             EXPECT_EQ(length, 99);
             EXPECT_STREQ(text, "abcdefg");
         }},
        {"Kesto_StrBase64ToPhoto", "text of exactly textLength bytes, path byte[16], on the heap",
         [&] {
             auto text = Exact(8), path = Exact(16);
             // The allocation ends right after the eighth character, so the export has nothing but
             // textLength to tell it where to stop.
             std::memcpy(text.get(), "Zm9vYmFy", 8);  // no terminator
             EXPECT_EQ(K(Kesto_StrBase64ToPhoto)(Text(text), 8, Text(path)), 0);
             // At most 15 characters leave room for the terminator in the 16-byte path buffer.
             EXPECT_LE(std::strlen(Text(path)), 15u);
         }},
        {"Kesto_StrBase64ToPhoto", "nulls and a negative length",
         [&] {
             auto path = Exact(16);
             EXPECT_EQ(K(Kesto_StrBase64ToPhoto)(nullptr, 4, Text(path)), KESTO_E_BAD_LENGTH);
             EXPECT_EQ(K(Kesto_StrBase64ToPhoto)("Zm9v", 4, nullptr), KESTO_E_BAD_LENGTH);
             EXPECT_EQ(K(Kesto_StrBase64ToPhoto)("Zm9v", -1, Text(path)), KESTO_E_BAD_LENGTH);
             // A refused call must not touch the path buffer, which is still all zeros after the
             // two calls that were given it.
             EXPECT_TRUE(AllZero(path.get(), 16));
         }},
        {"DllGetClassObject", "two 16-byte GUIDs and the pointer on the heap, and null",
         [&] {
             auto classId = Exact(16), interfaceId = Exact(16);
             std::unique_ptr<void*[]> object(new void*[1]);
             // Starts as a non-null pointer, so that finding null afterwards proves the export
             // wrote it.
             object[0] = &object;
             auto getClassObject = lib_.Get<GetClassObject>("DllGetClassObject");
             EXPECT_EQ(getClassObject(classId.get(), interfaceId.get(), object.get()), kClassNotAvailable);
             EXPECT_EQ(object[0], nullptr);
             // With a null object pointer the write is skipped and the answer stays the same.
             EXPECT_EQ(getClassObject(nullptr, nullptr, nullptr), kClassNotAvailable);
         }},
        {"KestoCard_DescribeJson", "text byte[256] and json byte[4096] on the heap",
         [&] {
             auto text = Exact(512), json = Exact(KESTO_CARD_JSON_MAX);
             unsigned textLength = 512, photoLength = 1024;
             auto picture = Exact(1024);
             ASSERT_EQ(K(Kesto_ReadBaseMsg)(port, text.get(), &textLength, picture.get(), &photoLength, 0), kReaderOk);
             // The read needs its 512-byte buffer, so the 256-byte block is copied into an
             // allocation of its own; a read past the block then leaves the allocation.
             auto block = Exact(256);
             std::memcpy(block.get(), text.get(), 256);
             int n = KESTO_FN(cards_, KestoCard_DescribeJson)(block.get(), 256, Text(json), KESTO_CARD_JSON_MAX);
             ASSERT_GT(n, 0);
             // Exactly the JSON and its terminator, then one byte short.
             auto fitting = Exact(static_cast<std::size_t>(n) + 1), short1 = Exact(static_cast<std::size_t>(n));
             EXPECT_EQ(KESTO_FN(cards_, KestoCard_DescribeJson)(block.get(), 256, Text(fitting), n + 1), n);
             EXPECT_EQ(std::string(Text(fitting)), std::string(Text(json)));
             EXPECT_EQ(KESTO_FN(cards_, KestoCard_DescribeJson)(block.get(), 256, Text(short1), n), KESTO_CARD_E_BUFFER);
             EXPECT_TRUE(AllZero(short1.get(), static_cast<std::size_t>(n)));
         }},
        {"KestoCard_DescribeJson", "nulls, a text of 255 bytes, a negative size",
         [&] {
             auto block = Exact(256), json = Exact(16);
             EXPECT_EQ(KESTO_FN(cards_, KestoCard_DescribeJson)(nullptr, 256, Text(json), 16), KESTO_CARD_E_ARGUMENT);
             EXPECT_EQ(KESTO_FN(cards_, KestoCard_DescribeJson)(block.get(), 256, nullptr, 16), KESTO_CARD_E_ARGUMENT);
             EXPECT_EQ(KESTO_FN(cards_, KestoCard_DescribeJson)(block.get(), 255, Text(json), 16), KESTO_CARD_E_ARGUMENT);
             EXPECT_EQ(KESTO_FN(cards_, KestoCard_DescribeJson)(block.get(), 256, Text(json), -1), KESTO_CARD_E_ARGUMENT);
             // The buffer is shared by the calls and checked once at the end, so a write by any of
             // the refused ones would show.
             EXPECT_TRUE(AllZero(json.get(), 16));
         }},
    };
    for (const Row& row : rows) {
        // The checks sit inside lambdas, so this label is what names the row in a failure message.
        SCOPED_TRACE(std::string(row.call) + ": " + row.move);
        // A failed ASSERT returns from the row's lambda only. The loop goes on with the next row,
        // though the failed row's remaining steps, including any that restore settings, are
        // skipped.
        row.run();
    }
}

}  // namespace
