/*
 * A program linked to the library alone, run where the reader's libraries are not.
 *
 *   reader_absent none PHOTO_FOLDER      neither library: every reader call answers as no
 *                                        reader would, discovery finds none, the decoder fails
 *   reader_absent decoder PHOTO_FOLDER   the reader (the simulator) but no decoder: the card
 *                                        is read, its photo is not
 *
 * Prints one line for each call that gives another result than expected; exits 0 when none did.
 */
#include <stdio.h>
#include <string.h>

#include "KestoIDCardAPI.h"

/* Counts the mismatches of the whole run; main turns it into the exit code. */
static int failures = 0;

/* A mismatch is reported and counted but does not stop the run, so one run shows them all.
   Conditions go through it as well, as a comparison result against 1 or a strcmp result against 0. */
static void expect(const char* call, int result, int wanted) {
    if (result == wanted) return;
    printf("%s: %d, expected %d\n", call, result, wanted);
    ++failures;
}

/* A caller's buffer that a failing call must leave as it was. */
static void expect_untouched(const char* call, const unsigned char* bytes, size_t size) {
    size_t i;
    for (i = 0; i < size; ++i) {
        /* The callers fill their buffers with 0xFF beforehand, so another value means a write.
           Only the first such byte is reported, and the buffer counts as one failure however much
           of it changed. */
        if (bytes[i] != 0xFF) {
            printf("%s wrote into the caller's buffer at byte %u\n", call, (unsigned)i);
            ++failures;
            return;
        }
    }
}

#define UNTOUCHED(call, buffer) expect_untouched(call, (const unsigned char*)(buffer), sizeof(buffer))

/* Goes through the calls with valid arguments, so that the missing libraries are the reason for
   each failure. The files named in the calls need not exist. */
static void no_libraries(const char* photo_folder) {
    const int none = KESTO_READER_UNREACHABLE;
    unsigned char text[512], photo[1024], fingerprint[1024], manage[64], sam[16];
    char sam_text[64], fingerprint_path[260];
    /* The rate starts with all bits set, like the buffers, so that an unwritten one can be
       recognised after the failed call. */
    unsigned int baud = 0xFFFFFFFFu, a = 0, b = 0, c = 0;
    IdentityRecord record;
    /* The filling has to come before the first call, since the later checks look for this very
       pattern. */
    memset(text, 0xFF, sizeof text);
    memset(photo, 0xFF, sizeof photo);
    memset(fingerprint, 0xFF, sizeof fingerprint);
    memset(manage, 0xFF, sizeof manage);
    memset(sam, 0xFF, sizeof sam);
    memset(sam_text, 0xFF, sizeof sam_text);
    memset(fingerprint_path, 0xFF, sizeof fingerprint_path);
    memset(&record, 0xFF, sizeof record);

    /* Discovery has no error code here: finding nothing is the plain answer 0, unlike the calls
       below that name a port. */
    expect("Kesto_FindReader", Kesto_FindReader(), 0);
    expect("Kesto_FindUSBReader", Kesto_FindUSBReader(), 0);
    expect("Kesto_OpenPort", Kesto_OpenPort(1001), none);
    expect("Kesto_ClosePort", Kesto_ClosePort(1001), none);
    expect("Kesto_GetCOMBaud", Kesto_GetCOMBaud(1, &baud), none);
    expect("Kesto_GetCOMBaud leaves the rate", baud == 0xFFFFFFFFu, 1);
    expect("Kesto_SetCOMBaud", Kesto_SetCOMBaud(1, 115200, 115200), none);
    expect("Kesto_SetMaxRFByte", Kesto_SetMaxRFByte(1001, 80, 1), none);
    expect("Kesto_ResetSAM", Kesto_ResetSAM(1001, 1), none);
    expect("Kesto_GetSAMStatus", Kesto_GetSAMStatus(1001, 1), none);
    expect("Kesto_GetSAMID", Kesto_GetSAMID(1001, sam, 1), none);
    UNTOUCHED("Kesto_GetSAMID", sam);
    expect("Kesto_GetSAMIDToStr", Kesto_GetSAMIDToStr(1001, sam_text, 1), none);
    UNTOUCHED("Kesto_GetSAMIDToStr", sam_text);
    expect("Kesto_StartFindIDCard", Kesto_StartFindIDCard(1001, manage, 1), none);
    expect("Kesto_SelectIDCard", Kesto_SelectIDCard(1001, manage, 1), none);
    /* The same buffer went through both the find and the select call, so one check covers the two. */
    UNTOUCHED("Kesto_SelectIDCard", manage);
    expect("Kesto_ReadBaseMsg", Kesto_ReadBaseMsg(1001, text, &a, photo, &b, 1), none);
    UNTOUCHED("Kesto_ReadBaseMsg", text);
    expect("Kesto_ReadBaseMsgToFile", Kesto_ReadBaseMsgToFile(1001, "text.bin", &a, "photo.bin", &b, 1), none);
    expect("Kesto_ReadNewAppMsg", Kesto_ReadNewAppMsg(1001, text, &a, 1), none);
    expect("Kesto_ReadBaseFPMsg", Kesto_ReadBaseFPMsg(1001, text, &a, photo, &b, fingerprint, &c, 1), none);
    UNTOUCHED("Kesto_ReadBaseFPMsg", fingerprint);
    expect("Kesto_ReadBaseFPMsgToFile",
           Kesto_ReadBaseFPMsgToFile(1001, "text.bin", &a, "photo.bin", &b, "fp.bin", &c, 1), none);
    /* Choosing the folder needs neither library and succeeds; it comes before the reads that take
       the setting into account. */
    expect("Kesto_SetPhotoPath", Kesto_SetPhotoPath(2, photo_folder), 0);
    expect("Kesto_ReadMsg", Kesto_ReadMsg(1001, 1, &record), none);
    UNTOUCHED("Kesto_ReadMsg", &record);
    expect("Kesto_ReadFPMsg", Kesto_ReadFPMsg(1001, 1, &record, fingerprint_path), none);
    UNTOUCHED("Kesto_ReadFPMsg", &record);
    /* Decoding answers with the decoder's error and not the reader's, and does so for port 1001
       and for port 1 alike. */
    expect("Kesto_GetBmp", Kesto_GetBmp(1001, "photo.wlt"), KESTO_E_DECODER);
    expect("Kesto_GetBmp, serial", Kesto_GetBmp(1, "photo.wlt"), KESTO_E_DECODER);
}

/* The reader answers here, so the port comes from discovery and is used for the calls that follow,
   where the other case passes fixed numbers. */
static void no_decoder(const char* photo_folder) {
    IdentityRecord record;
    int port = Kesto_FindReader();
    expect("Kesto_FindReader", port, 1001);
    expect("Kesto_SetPhotoPath", Kesto_SetPhotoPath(2, photo_folder), 0);
    /* Cleared to zero and not to 0xFF, because this record is expected to be filled and its fields
       are read as strings afterwards. */
    memset(&record, 0, sizeof record);
    /* The result tells of the photo alone: the record is filled in spite of it, as the next check
       shows. */
    expect("Kesto_ReadMsg", Kesto_ReadMsg(port, 1, &record), KESTO_PHOTO_FAILED);
    expect("Kesto_ReadMsg fills the record", strcmp(record.IdNumber, "330106198307120426"), 0);
    /* A first character of 0 means an empty name, so the caller is not pointed to a photo that was
       never made. */
    expect("Kesto_ReadMsg gives no photo file", record.PhotoFileName[0], 0);
    expect("Kesto_GetBmp", Kesto_GetBmp(port, "photo.wlt"), KESTO_E_DECODER);
}

int main(int argc, char** argv) {
    /* The count is tested first, so the mode is compared only when it was given. Wrong usage exits
       with 2, which keeps it apart from the 1 of a run with mismatches. */
    if (argc != 3 || (strcmp(argv[1], "none") != 0 && strcmp(argv[1], "decoder") != 0)) {
        fputs("usage: reader_absent none|decoder PHOTO_FOLDER\n", stderr);
        return 2;
    }
    if (strcmp(argv[1], "none") == 0)
        no_libraries(argv[2]);
    else
        no_decoder(argv[2]);
    /* Printed after a run without mismatches too, with a count of 0. */
    printf("%s: %d unexpected results\n", argv[1], failures);
    return failures == 0 ? 0 : 1;
}
