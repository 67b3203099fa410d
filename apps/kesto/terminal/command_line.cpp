#include "terminal/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "output/exit_status.h"
#include "system/platform.h"
#include "reading/read_options.h"

namespace kesto_cli {

namespace {

using Names = OptionNames;

const CLI::Validator kPortNumber(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        long port = std::strtol(text.c_str(), &end, 10);
        bool number = !text.empty() && end != nullptr && *end == '\0';
        if (number && IsReaderPort(port)) return {};
        return "port must be 1-16 (serial) or 1001-1016 (USB), not " + text;
    },
    "1-16|1001-1016");

const Names& kPhotoTypes = kPhotoTypeNames;
const Names& kPhotoNames = kPhotoNameNames;
const Names& kSexTypes = kSexTypeNames;
const Names& kNationTypes = kNationTypeNames;
const Names& kDateStyles = kDateStyleNames;

// A value given by name, turned into the setter's number; anything else is refused by name.
CLI::Option* AddChoice(CLI::App* app, const std::string& name, int& value, const Names& names,
                       const std::string& what) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : "|") + n.first;
    CLI::Validator choice(
        [names, list](std::string& text) -> std::string {
            for (const auto& n : names) {
                if (n.first == text) {
                    text = std::to_string(n.second);
                    return {};
                }
            }
            return "'" + text + "' is not one of " + list;
        },
        "");
    return app->add_option(name, value, what)->transform(choice)->type_name(list)->take_last();
}

// A photo base name that would lead out of the photo folder: one holding a separator, or "..".
// On Windows the text is GBK, whose second bytes may be a backslash's: a pair is one character.
bool LeavesPhotoFolder(const std::string& name) {
    if (name == "..") return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(name[i]);
#ifdef _WIN32
        if (b >= 0x81 && b <= 0xFE && i + 1 < name.size()) {
            ++i;
            continue;
        }
#endif
        if (b == '/' || b == '\\') return true;
    }
    return false;
}

// The usage line of each command, shown under a refused command line.
struct Usage {
    std::map<const CLI::App*, std::string> lines;
    std::string For(const CLI::App* app) const {
        auto line = lines.find(app);
        return line == lines.end() ? std::string() : line->second;
    }
};

// The read's options; watch writes JSON always, so it takes --embed-photo without --json.
void AddReadOptions(CLI::App* read, ReadOptions& o, std::string& photoName, bool jsonOption) {
    read->add_option("--port", o.port, "reader port (default: find the reader)")->type_name("N")->check(kPortNumber);
    AddChoice(read, "--photo", o.photoType, kPhotoTypes, "photo output (Kesto_SetPhotoType), default bmp");
    auto* dir = read->add_option("--photo-dir", o.photoDirectory, "folder for the photo files (Kesto_SetPhotoPath 2)");
    auto* dirProgram = read->add_flag("--photo-dir-program", "photo files in kesto's own folder (Kesto_SetPhotoPath 1)");
    dir->excludes(dirProgram);
    auto* name = AddChoice(read, "--photo-name", o.photoNameType, kPhotoNames,
                           "photo base name (Kesto_SetPhotoName), default tmp");
    auto* text = read->add_option("--photo-name-text", photoName, "this text as the photo base name (Kesto_SetPhotoNameEx 4)");
    name->excludes(text);
    AddChoice(read, "--sex", o.sexType, kSexTypes, "sex as its code or as a word (Kesto_SetSexType)");
    AddChoice(read, "--nation", o.nationType, kNationTypes,
              "nation as its code, its name, or its name and 族 (Kesto_SetNationType)");
    AddChoice(read, "--born", o.bornType, kDateStyles, "style of the date of birth (Kesto_SetBornType)");
    AddChoice(read, "--valid-from", o.userLifeBType, kDateStyles, "style of the first day of validity (Kesto_SetUserLifeBType)");
    AddChoice(read, "--valid-to", o.userLifeEType, kDateStyles, "style of the last day of validity (Kesto_SetUserLifeEType)");
    read->add_flag("--long-term", "a validity end that is not a date becomes begin + 50 years (Kesto_SetUserLifeEType)");
    read->add_flag("--fingerprint", o.fingerprint, "read with fingerprint data (Kesto_ReadFPMsg)");
    auto* embed = read->add_flag("--embed-photo", o.embedPhoto, "put the photo file's bytes into the JSON, in Base64");
    if (jsonOption) embed->needs(read->add_flag("--json", o.json, "write a JSON object instead of the table"));
}

// The read options that take more than their own value; a Failure when they do not fit.
template <typename Refuse>
void FinishReadOptions(const CLI::App* read, ReadOptions& o, const std::string& photoName, Refuse refuse) {
    if (read->count("--photo-dir") > 0) o.photoPathMode = 2;
    if (read->count("--photo-dir-program") > 0) o.photoPathMode = 1;
    if (read->count("--photo-name-text") > 0) {
        o.photoNameType = 4;
        o.customPhotoName = photoName;
        if (LeavesPhotoFolder(photoName))
            throw refuse("--photo-name-text: a name, not a path (no separator, not \"..\")");
    }
    if (read->count("--long-term") > 0) o.longTermType = 1;
    if (read->count("--photo-dir") > 0 && o.photoDirectory.empty()) throw refuse("--photo-dir: empty folder name");
    if (o.embedPhoto && o.photoType == 4) throw refuse("--embed-photo: there is no photo with --photo none");
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out) {
    CommandLine cl;
    std::string photoName;
    CLI::App app{"kesto: reads second-generation resident identity cards through KestoIDCardAPI", "kesto"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kesto ") + KESTO_TOOL_VERSION, "print kesto's version and exit");
    Usage usage;
    usage.lines[&app] = "usage: kesto help|doctor|find|sam|read|watch|photo|serve"
                        + std::string(SelfRegistrationAvailable() ? "|register|unregister" : "")
                        + " [options]   (kesto COMMAND --help)";

    std::string helpTopic;
    auto* help = app.add_subcommand("help", "this help, or a command's (kesto help COMMAND)");
    help->add_option("COMMAND", helpTopic, "the command");
    usage.lines[help] = "usage: kesto help [COMMAND]";

    auto* doctor = app.add_subcommand("doctor", "the library files loaded, the simulator or a reader, the ports that answer");
    doctor->add_flag("--json", cl.json, "write a JSON object instead of the report");
    usage.lines[doctor] = "usage: kesto doctor [--json]";

    auto* find = app.add_subcommand("find", "find the reader and print its port");
    find->add_flag("--usb", cl.usbOnly, "search the USB ports only");
    find->add_flag("--json", cl.json, "write a JSON object instead of the port number");
    usage.lines[find] = "usage: kesto find [--usb] [--json]";

    auto* sam = app.add_subcommand("sam", "the security module's status and ID");
    sam->add_option("--port", cl.port, "reader port (default: find the reader)")->type_name("N")->check(kPortNumber);
    sam->add_flag("--json", cl.json, "write a JSON object instead of the table");
    usage.lines[sam] = "usage: kesto sam [--port N] [--json]";

    auto* read = app.add_subcommand("read", "read the card on the reader");
    AddReadOptions(read, cl.read, photoName, true);
    const std::string readOptions =
        " [--photo none|wlt|bmp|jpg|base64] [--photo-dir DIR|--photo-dir-program]"
        " [--photo-name tmp|name|id|name_id|--photo-name-text TEXT] [--sex code|word] [--nation code|name|name-zu]"
        " [--born|--valid-from|--valid-to digits|chinese|dot|dash|slash] [--long-term] [--fingerprint]";
    usage.lines[read] = "usage: kesto read [--port N]" + readOptions + " [--json [--embed-photo]]";

    auto* watch = app.add_subcommand("watch", "wait for cards: one JSON line for each card placed or removed, "
                                              "and for the reader lost or back");
    AddReadOptions(watch, cl.read, photoName, false);
    watch->add_option("--interval", cl.intervalMs, "milliseconds between two looks at the reader (default " +
                      std::to_string(kDefaultWatchIntervalMs) + ")")
        ->type_name("MS")->check(CLI::Range(10, 60000));
    usage.lines[watch] = "usage: kesto watch [--port N] [--interval MS]" + readOptions + " [--embed-photo]";

    auto* photo = app.add_subcommand("photo", "the photo conversions");
    photo->require_subcommand(1);
    usage.lines[photo] = "usage: kesto photo decode FILE.wlt [--port N] | convert IN OUT | base64 FILE | unbase64 TEXTFILE";
    std::string in, outFile;
    auto* decode = photo->add_subcommand("decode", "decode a compressed photo into a BMP beside it (Kesto_GetBmp)");
    decode->add_option("FILE", in, "the .wlt file")->required();
    decode->add_option("--port", cl.port, "port of the reader it came from: picks the decoder's kind (default 1001)")
        ->type_name("N")->check(kPortNumber);
    usage.lines[decode] = "usage: kesto photo decode FILE.wlt [--port N]";
    auto* convert = photo->add_subcommand("convert", "convert an image; OUT's extension picks the format (Kesto_BmpToJpeg)");
    convert->add_option("IN", in, "the image to convert")->required();
    convert->add_option("OUT", outFile, "the file to write")->required();
    usage.lines[convert] = "usage: kesto photo convert IN OUT";
    auto* base64 = photo->add_subcommand("base64", "print a file as Base64 text (Kesto_PhotoToStrBase64)");
    base64->add_option("FILE", in, "the file")->required();
    usage.lines[base64] = "usage: kesto photo base64 FILE";
    auto* unbase64 = photo->add_subcommand("unbase64", "decode Base64 text into the fixed photo file (Kesto_StrBase64ToPhoto)");
    unbase64->add_option("TEXTFILE", in, "the file holding the text")->required();
    usage.lines[unbase64] = "usage: kesto photo unbase64 TEXTFILE";

    auto* serve = app.add_subcommand("serve", "the browser bridge: HTTP and WebSocket on the loopback addresses");
    serve->add_option("--port", cl.serve.port, "port to listen on (default 24010; 0: any free port)")
        ->type_name("N")->check(CLI::Range(0, 65535));
    serve->add_option("--allow-origin", cl.serve.allowOrigins, "a web origin that may ask, e.g. https://counter.example")
        ->type_name("ORIGIN");
    serve->add_option("--config", cl.serve.configFile, "JSON file: {\"allow_origins\": [...]} (none allowed while it does not exist)")->type_name("FILE");
    serve->add_option("--token-file", cl.serve.tokenFile, "the token for local programs (made when missing)")->type_name("FILE");
    serve->add_flag("--debug", cl.serve.debug, "log each card's fields (never the photo)");
    serve->add_flag("--demo", cl.serve.demo, "serve the counter page at http://127.0.0.1:PORT/, its origin allowed");
    usage.lines[serve] = "usage: kesto serve [--port N] [--allow-origin ORIGIN]... [--config FILE] [--token-file FILE] [--debug] [--demo]";

    CLI::App* reg = nullptr;
    CLI::App* unreg = nullptr;
    if (SelfRegistrationAvailable()) {
        reg = app.add_subcommand("register", "register the library's type library (DllRegisterServer)");
        unreg = app.add_subcommand("unregister", "remove that registration (DllUnregisterServer)");
        usage.lines[reg] = "usage: kesto register";
        usage.lines[unreg] = "usage: kesto unregister";
    }

    // The main help's last sections, laid out as those above them, so that the manual page is made
    // from them alike; set after the commands, which would take it over.
    app.footer("Exit status:\n"
               "  0                           success\n"
               "  1                           no reader found\n"
               "  2                           the command line was refused; no library call was made\n"
               "  3                           the reader failed: its port cannot be opened, or the security module does not answer\n"
               "  4                           no card on the reader, or it could not be selected\n"
               "  5                           the read failed; nothing was printed\n"
               "  6                           the card was read and printed, but its photo was not produced\n"
               "  7                           a file operation failed: the photo folder, a conversion, a file that cannot be read\n"
               "  8                           the output could not be written, or kesto ran out of memory\n"
               "  9                           the library cannot be loaded (on Windows also a reader library it needs)\n"
               "\n"
               "Environment:\n"
               "  KESTO_READER_LIBRARY_DIR    Linux: an absolute folder with the reader's libraries, tried after the loader's path and KestoIDCardAPI/reader beside the library\n"
               "  KESTO_SIM_CARD              the simulator's card file (default: sample-card/card.txt beside the simulator)\n");

    // The deepest command named so far: its usage line goes under a refusal.
    auto innermost = [&]() -> const CLI::App* {
        const CLI::App* at = &app;
        for (;;) {
            auto chosen = at->get_subcommands();
            if (chosen.empty()) return at;
            at = chosen.front();
        }
    };
    auto refuse = [&](const std::string& why) -> Failure {
        const CLI::App* at = innermost();
        std::string name = at == &app ? "kesto" : "kesto " + at->get_name();
        if (at->get_parent() != nullptr && at->get_parent() != &app)
            name = "kesto " + at->get_parent()->get_name() + " " + at->get_name();
        return Failure(ExitStatus::Usage, name + ": " + why + "\n" + usage.For(at));
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e, out, out);
        return cl;
    } catch (const CLI::CallForAllHelp& e) {
        app.exit(e, out, out);
        return cl;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e, out, out);
        return cl;
    } catch (const CLI::ParseError& e) {
        // At the top level a word that is no command is named as such.
        if (innermost() == &app && argc > 1 && argv[1][0] != '-') throw refuse("unknown command '" + std::string(argv[1]) + "'");
        if (innermost() == &app && argc == 1) throw refuse("no command given");
        throw refuse(e.what());
    }

    if (help->parsed()) {
        if (helpTopic.empty()) {
            app.clear();  // help() shows the chosen command's help, and help was chosen
            out << app.help();
            return cl;
        }
        const CLI::App* topic = nullptr;
        try {
            topic = app.get_subcommand(helpTopic);
        } catch (const CLI::OptionNotFound&) {
        }
        if (topic == nullptr || topic == help) throw refuse("unknown command '" + helpTopic + "'");
        out << topic->help("kesto");  // named as `kesto COMMAND --help` names it
        return cl;
    }

    ReadOptions& o = cl.read;
    if (read->parsed()) {
        cl.command = Command::Read;
        FinishReadOptions(read, o, photoName, refuse);
    } else if (watch->parsed()) {
        cl.command = Command::Watch;
        FinishReadOptions(watch, o, photoName, refuse);
        o.json = true;
    } else if (doctor->parsed()) {
        cl.command = Command::Doctor;
    } else if (find->parsed()) {
        cl.command = Command::Find;
    } else if (sam->parsed()) {
        cl.command = Command::Sam;
    } else if (decode->parsed()) {
        cl.command = Command::PhotoDecode;
        cl.files = {in};
    } else if (convert->parsed()) {
        cl.command = Command::PhotoConvert;
        cl.files = {in, outFile};
    } else if (base64->parsed()) {
        cl.command = Command::PhotoBase64;
        cl.files = {in};
    } else if (unbase64->parsed()) {
        cl.command = Command::PhotoUnbase64;
        cl.files = {in};
    } else if (serve->parsed()) {
        cl.command = Command::Serve;
    } else if (reg != nullptr && reg->parsed()) {
        cl.command = Command::Register;
    } else if (unreg != nullptr && unreg->parsed()) {
        cl.command = Command::Unregister;
    }
    return cl;
}

}  // namespace kesto_cli
