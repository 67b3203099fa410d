/* The floor of an idle watch: the least a program that polls the reader does. The library's
 * three calls of a poll (open, card search, close) every interval (300 ms unless given), one
 * plain sleep between polls, until it is interrupted. bench/watch_idle.sh measures kesto watch
 * against it. */
#include <signal.h>
#include <stdlib.h>

#include "KestoIDCardAPI.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

static volatile sig_atomic_t g_stop = 0;

#ifdef _WIN32
static BOOL WINAPI OnControl(DWORD kind) {
    (void)kind;
    g_stop = 1;
    return TRUE;
}
static void CatchStop(void) { SetConsoleCtrlHandler(OnControl, TRUE); }
static void SleepMs(int ms) { Sleep((DWORD)ms); }
#else
static void OnSignal(int signal) {
    (void)signal;
    g_stop = 1;
}
static void CatchStop(void) {
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
}
static void SleepMs(int ms) {
    struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}
#endif

int main(int argc, char** argv) {
    const int interval = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 300;
    int port;
    CatchStop();
    port = Kesto_FindReader();
    while (!g_stop) {
        if (port != 0 && Kesto_OpenPort(port) == 0) {
            unsigned char manageInfo[64];
            Kesto_StartFindIDCard(port, manageInfo, 0);
            Kesto_ClosePort(port);
        }
        SleepMs(interval);
    }
    return 0;
}
