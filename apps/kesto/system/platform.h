// What kesto needs of the operating system: text conversion, the console, paths and
// self-registration. One implementation per platform (platform_win32.cpp, platform_posix.cpp).
#pragma once

#include <string>

namespace kesto_cli {

// The record's text, GBK (code page 936) on both platforms, as UTF-8; bytes that are not GBK
// become U+FFFD.
std::string GbkToUtf8(const std::string& gbk);

// A path or file name as the library and the command line spell it (the ANSI code page on
// Windows, UTF-8 on POSIX) as UTF-8.
std::string PathToUtf8(const std::string& path);

// The absolute form of a folder given on the command line; the text unchanged when it has none.
std::string AbsolutePath(const std::string& path);

// A file named on the command line with its %NAME% references to the environment expanded on
// Windows, whose logon entries and shortcuts pass them as typed; unchanged on POSIX, where the
// shell or the service manager has expanded them.
std::string ExpandedPath(const std::string& path);

// The folder of the running program's file; "." when the system does not say.
std::string ProgramFolder();

// Sets an environment variable for this process and the libraries it loads, unless it is set.
void SetEnvironmentDefault(const char* name, const std::string& value);

// Lets UTF-8 bytes through to the standard output unchanged (a Windows console is switched to
// UTF-8; a pipe or file gets the bytes as they are).
void PrepareStandardOutput();

// From now on Ctrl-C and SIGTERM (on Windows Ctrl-C, Ctrl-Break and the console closing) make
// StopRequested() true instead of ending the process, and a write to a closed pipe fails with
// an error instead of ending it.
void CatchStopRequests();
bool StopRequested();

// Waits ms milliseconds with nothing in between: Sleep on Windows, which Wine serves without a
// round trip to its server (a wait on an object, as std::this_thread::sleep_for makes under
// MinGW, takes one); nanosleep on POSIX, cut short by a caught signal.
void PauseMilliseconds(int ms);

// The library's own photo folder: on Linux the folder private to the user (empty when none of
// its variables is an absolute path), on Windows C:\.
std::string LibraryPhotoFolder();

// Why the library's own photo folder (Linux: the folder private to the user) is refused, as
// "FOLDER: REASON"; empty when nothing is wrong with it that kesto can see, and on Windows.
std::string PrivatePhotoFolderProblem();

// From a 32-bit kesto on 64-bit Windows: the 64-bit package's kesto.exe when that package is
// installed too (its InstallDir in HKLM\Software\KestoIDCardAPI of the 64-bit registry, and
// bin\kesto.exe there); empty otherwise, and on POSIX.
std::string InstalledSixtyFourBitKesto();

// The system's ANSI code page, the record's text encoding on Windows; 0 on POSIX, where the
// record's text is always GBK.
unsigned AnsiCodePage();

// Whether the library carries COM self-registration worth offering (Windows only), and the two
// entry points' results.
bool SelfRegistrationAvailable();
long RegisterLibrary();
long UnregisterLibrary();

}  // namespace kesto_cli
