/* Finds the simulated (or real) reader, opens it and queries its security module. */
#include <stdio.h>
#include <string.h>

#include "KestoIDCardAPI.h"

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
    status = Kesto_GetSAMStatus(port, 0);
    printf("security module status: %s (0x%X)\n", status == 0 ? "ready" : "not ready", (unsigned)status);
    char samId[128];
    memset(samId, 0, sizeof samId);
    status = Kesto_GetSAMIDToStr(port, samId, 0);
    if (status == 0)
        printf("security module ID: %s\n", samId);
    else
        fprintf(stderr, "security module ID failed: reader status 0x%X\n", (unsigned)status);
    Kesto_ClosePort(port);
    return status == 0 ? 0 : 3;
}
