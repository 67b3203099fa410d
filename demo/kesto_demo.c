/* The main job: finds the reader, reads the card with a JPEG photo and prints the record.
 * The record's text is GBK; the caller of this program converts the output for its terminal. */
#include <stdio.h>
#include <string.h>

#include "KestoIDCardAPI.h"

/* The slot's size goes in as the precision, so printing stops at the text's zero or at the slot's
   end, whichever comes first; a field that fills its slot needs no terminator. */
static void field(const char* label, const char* text, size_t slot) {
    printf("%-15s %.*s\n", label, (int)slot, text);
}

/* The exit code tells how far the run got: 1 no reader, 2 port not opened, 3 no card, 4 read
   failed, 5 record printed but without its photo. Once the port is open, each way out closes it. */
int main(void) {
    int port = Kesto_FindReader();
    if (port == 0) {
        fprintf(stderr, "no reader found\n");
        return 1;
    }
    printf("reader found on port %d\n", port);
    int status = Kesto_OpenPort(port);
    if (status != 0) {
        fprintf(stderr, "open port %d failed: reader status 0x%X\n", port, (unsigned)status);
        return 2;
    }
    char samId[128];
    memset(samId, 0, sizeof samId);
    /* A failure here only leaves the line out; the card is still read. */
    if (Kesto_GetSAMIDToStr(port, samId, 0) == 0) printf("%-15s %s\n", "security module", samId);

    unsigned char info[64];
    status = Kesto_StartFindIDCard(port, info, 0);
    /* Selecting needs a card found first, so status keeps the code of whichever step failed. */
    if (status == 0) status = Kesto_SelectIDCard(port, info, 0);
    if (status != 0) {
        fprintf(stderr, "no card on the reader: reader status 0x%X\n", (unsigned)status);
        Kesto_ClosePort(port);
        return 3;
    }

    Kesto_SetPhotoType(1); /* JPEG */
    Kesto_SetSexType(1);
    Kesto_SetNationType(2);
    Kesto_SetBornType(3);
    Kesto_SetUserLifeBType(3);
    Kesto_SetUserLifeEType(3, 1);
    IdentityRecord record;
    memset(&record, 0, sizeof record);
    status = Kesto_ReadMsg(port, 0, &record);
    /* Closed before the result is judged, so one call serves both outcomes; printing needs only
       the local record. */
    Kesto_ClosePort(port);
    if (status != 0 && status != KESTO_PHOTO_FAILED) {
        fprintf(stderr, "read failed: result 0x%X\n", (unsigned)status);
        return 4;
    }
    field("name", record.Name, sizeof record.Name);
    field("sex", record.Sex, sizeof record.Sex);
    field("nation", record.Nation, sizeof record.Nation);
    field("born", record.Born, sizeof record.Born);
    field("address", record.Address, sizeof record.Address);
    field("id number", record.IdNumber, sizeof record.IdNumber);
    field("authority", record.Authority, sizeof record.Authority);
    field("valid from", record.UserLifeBegin, sizeof record.UserLifeBegin);
    field("valid to", record.UserLifeEnd, sizeof record.UserLifeEnd);
    field("photo", record.PhotoFileName[0] ? record.PhotoFileName : "(none written)", sizeof record.PhotoFileName);
    /* Only KESTO_PHOTO_FAILED can still be nonzero here. */
    return status == 0 ? 0 : 5;
}
