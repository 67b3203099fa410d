/*
 * Finds the reader, reads the card on it with the photo as JPEG, and prints the holder's
 * fields in UTF-8.
 *
 *   read_card [PHOTO_FOLDER]
 *
 * Build it (the package README gives the commands for the tar.gz and the ZIP):
 *   Linux:          cc read_card.c $(pkg-config --cflags --libs KestoIDCardAPI) -o read_card
 *   CMake:          cmake -S . -B build && cmake --build build   (CMakeLists.txt beside this file)
 *   Windows, mingw: i686-w64-mingw32-gcc read_card.c -I include lib/libKestoIDCardAPI.dll.a
 *   Windows, MSVC:  cl read_card.c /I include lib\KestoIDCardAPI.lib
 */
#include <stdio.h>
#include <string.h>

#include "KestoIDCardAPI.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

/* Record text is GBK on Linux and in the ANSI code page on Windows (936, GBK, on a Chinese
 * system), as paths are there; paths on Linux are UTF-8 already. Writes the UTF-8 form. */
static void to_utf8(const char* text, char* out, size_t out_size, int is_path) {
#ifdef _WIN32
    wchar_t wide[512];
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 512);
    (void)is_path;
    if (n <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)out_size, NULL, NULL) <= 0) out[0] = '\0';
#else
    if (is_path) { /* file names on Linux are UTF-8 already */
        snprintf(out, out_size, "%s", text);
        return;
    }
    iconv_t cd = iconv_open("UTF-8", "GBK");
    char* in = (char*)text;
    size_t in_left = strlen(text), out_left = out_size - 1;
    char* dst = out;
    if (cd != (iconv_t)-1) {
        iconv(cd, &in, &in_left, &dst, &out_left);
        iconv_close(cd);
    }
    *dst = '\0';
#endif
}

/* A record field is zero-terminated inside its slot; copy it out, never past the slot, and
 * drop the card's trailing padding. */
static void print_field(const char* label, const char* slot, size_t slot_size, int is_path) {
    char text[512], utf8[1024];
    size_t n = 0;
    while (n < slot_size && slot[n] != '\0') ++n;
    memcpy(text, slot, n);
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    to_utf8(text, utf8, sizeof utf8, is_path);
    printf("%-10s %s\n", label, utf8);
}

#define FIELD(label, record, field, is_path) print_field(label, (record).field, sizeof (record).field, is_path)

int main(int argc, char** argv) {
    IdentityRecord record;
    unsigned char manage_info[64];
    int port, status;

    port = Kesto_FindReader(); /* USB ports first, then serial: the port, or 0 */
    if (port == 0) {
        fprintf(stderr, "no reader found\n");
        return 1;
    }
    status = Kesto_OpenPort(port);
    if (status != 0) {
        fprintf(stderr, "open port %d: reader status 0x%X\n", port, (unsigned)status);
        return 1;
    }
    memset(manage_info, 0, sizeof manage_info);
    status = Kesto_StartFindIDCard(port, manage_info, 0); /* 0: the port is open already */
    if (status == 0) status = Kesto_SelectIDCard(port, manage_info, 0);
    if (status != 0) {
        fprintf(stderr, "no card: reader status 0x%X\n", (unsigned)status);
        Kesto_ClosePort(port);
        return 1;
    }

    /* Options stay in force until changed: the photo as JPEG, in the folder given. */
    Kesto_SetPhotoType(1);
    if (argc > 1 && Kesto_SetPhotoPath(2, argv[1]) != 0)
        fprintf(stderr, "cannot use %s, writing the photo to the fallback folder\n", argv[1]);

    memset(&record, 0, sizeof record);
    status = Kesto_ReadMsg(port, 0, &record);
    Kesto_ClosePort(port);
    if (status != KESTO_OK && status != KESTO_PHOTO_FAILED && status != KESTO_E_NO_SOURCE) {
        fprintf(stderr, "read: reader status 0x%X\n", (unsigned)status);
        return 1;
    }
    FIELD("Name", record, Name, 0);
    FIELD("Sex", record, Sex, 0);
    FIELD("Nation", record, Nation, 0);
    FIELD("Born", record, Born, 0);
    FIELD("Address", record, Address, 0);
    FIELD("ID number", record, IdNumber, 0);
    FIELD("Authority", record, Authority, 0);
    FIELD("Valid from", record, UserLifeBegin, 0);
    FIELD("Valid to", record, UserLifeEnd, 0);
    FIELD("Photo", record, PhotoFileName, 1);
    if (status != KESTO_OK) {
        fprintf(stderr, "the card was read, but its photo was not produced (result %d)\n", status);
        return 2;
    }
    return 0;
}
