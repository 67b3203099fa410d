/*
 * Declares a card read's options on a CLI11 command and, once the command line is parsed, settles
 * those that need more than a plain store. AddReadFlags binds options straight to fields of the
 * caller's ReadFlags, so that object must stay in place until parsing is over. FinishReadFlags
 * then asks the same command which options were given, by names that must match the declared ones,
 * since CLI11 throws for an unknown name.
 */
#include "commands/read_flags.h"

#include "commands/option_kinds.h"

namespace kesto_cli {

namespace {

// A photo base name that would lead out of the photo folder: one holding a separator, or "..".
// On Windows the text is GBK, whose second bytes may be a backslash's: a pair is one character.
bool LeavesPhotoFolder(const std::string& name) {
    if (name == "..") return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Unsigned, because where char is signed a byte above 0x7F would be negative and never
        // fall in the lead-byte range below.
        unsigned char b = static_cast<unsigned char>(name[i]);
#ifdef _WIN32
        // For example, in the pair 0x95 0x5C the second byte equals a backslash; skipping both
        // keeps such a name from being refused. A lead byte at the very end has no partner and is
        // tested alone.
        if (b >= 0x81 && b <= 0xFE && i + 1 < name.size()) {
            ++i;
            continue;
        }
#endif
        if (b == '/' || b == '\\') return true;
    }
    return false;
}

}  // namespace

// Starts with a space because callers append it directly to "[--port N]".
const char* const kReadFlagsUsage =
    " [--photo none|wlt|bmp|jpg|base64] [--photo-dir DIR|--photo-dir-program]"
    " [--photo-name tmp|name|id|name_id|--photo-name-text TEXT] [--sex code|word] [--nation code|name|name-zu]"
    " [--born|--valid-from|--valid-to digits|chinese|dot|dash|slash] [--long-term] [--fingerprint]";

void AddReadFlags(CLI::App* read, ReadFlags& flags, bool jsonOption) {
    ReadOptions& o = flags.options;
    read->add_option("--port", o.port, "reader port (default: find the reader)")->type_name("N")->check(ReaderPortCheck());
    AddChoice(read, "--photo", o.photoType, kPhotoTypeNames, "photo output (Kesto_SetPhotoType), default bmp");
    auto* dir = read->add_option("--photo-dir", o.photoDirectory, "folder for the photo files, kept there (Kesto_SetPhotoPath 2); kesto read without it keeps none");
    auto* dirProgram = read->add_flag("--photo-dir-program", "photo files in kesto's own folder (Kesto_SetPhotoPath 1)");
    // The parser refuses the two together, so FinishReadFlags never has to choose between modes 2
    // and 1.
    dir->excludes(dirProgram);
    auto* name = AddChoice(read, "--photo-name", o.photoNameType, kPhotoNameNames,
                           "photo base name (Kesto_SetPhotoName), default tmp");
    // Stored outside the options: FinishReadFlags copies it over together with name type 4.
    auto* text = read->add_option("--photo-name-text", flags.photoName, "this text as the photo base name (Kesto_SetPhotoNameEx 4)");
    name->excludes(text);
    AddChoice(read, "--sex", o.sexType, kSexTypeNames, "sex as its code or as a word (Kesto_SetSexType)");
    AddChoice(read, "--nation", o.nationType, kNationTypeNames,
              "nation as its code, its name, or its name and 族 (Kesto_SetNationType)");
    AddChoice(read, "--born", o.bornType, kDateStyleNames, "style of the date of birth (Kesto_SetBornType)");
    AddChoice(read, "--valid-from", o.userLifeBType, kDateStyleNames, "style of the first day of validity (Kesto_SetUserLifeBType)");
    AddChoice(read, "--valid-to", o.userLifeEType, kDateStyleNames, "style of the last day of validity (Kesto_SetUserLifeEType)");
    // Bound to no field; FinishReadFlags counts it instead.
    read->add_flag("--long-term", "a validity end that is not a date becomes begin + 50 years (Kesto_SetUserLifeEType)");
    read->add_flag("--fingerprint", o.fingerprint, "read with fingerprint data (Kesto_ReadFPMsg)");
    auto* embed = read->add_flag("--embed-photo", o.embedPhoto, "put the photo file's bytes into the JSON, in Base64");
    if (jsonOption) embed->needs(read->add_flag("--json", o.json, "write a JSON object instead of the table"));
}

// The options are changed before the checks, so after a non-empty result they must not be used:
// "a/b" is already in customPhotoName when it is refused.
std::string FinishReadFlags(const CLI::App* read, ReadFlags& flags) {
    ReadOptions& o = flags.options;
    if (read->count("--photo-dir") > 0) o.photoPathMode = 2;
    if (read->count("--photo-dir-program") > 0) o.photoPathMode = 1;
    if (read->count("--photo-name-text") > 0) {
        o.photoNameType = 4;
        o.customPhotoName = flags.photoName;
        if (LeavesPhotoFolder(flags.photoName)) return "--photo-name-text: a name, not a path (no separator, not \"..\")";
    }
    if (read->count("--long-term") > 0) o.longTermType = 1;
    // The count tells an empty name that was given from an option left out.
    if (read->count("--photo-dir") > 0 && o.photoDirectory.empty()) return "--photo-dir: empty folder name";
    if (o.embedPhoto && o.photoType == 4) return "--embed-photo: there is no photo with --photo none";
    return {};
}

}  // namespace kesto_cli
