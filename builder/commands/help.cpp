// mkupgrade's help texts, its version, and the test for a request for help
// (see builder/commands/help.h).
#include "builder/commands/help.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "installer/resource.h"

namespace {

// One subcommand's texts. The usage text must begin with "usage: " because ShortUsage cuts that
// prefix off by its length. Every text is a static string, so the pointers handed out stay valid
// for the whole run.
struct CommandText {
    const char* name;
    const char* summary; // one line for the list of commands
    const char* usage;   // the usage lines, each ending with a newline
    const char* about;   // what it does, its options and its exit codes
};

// The table's order is the order in which ShortUsage and FullHelp list the commands. FullHelp pads
// each name to ten columns, so a name must stay within ten characters. The continuation indent of
// build's multi-line usage is part of its text.
const CommandText kCommands[] = {
    {"build", "make an installer from an old and a new release tree",
     "usage: mkupgrade build --old OLD --new NEW -o INSTALLER [--old-label TEXT] "
     "[--new-label TEXT]\n"
     "                       [--reference NAME] [--stub PATH | --target linux|windows]\n"
     "                       [--whole GLOB]... [--jobs N] [--quiet]\n"
     "                       [--coder dcl|zstd]\n"
     "                       [--sign SECRETKEY [--sign-password-file FILE]]\n"
     "                       [--authenticode-cert CERT --authenticode-key KEY\n"
     "                        [--authenticode-password-file FILE]\n"
     "                        [--authenticode-description TEXT] [--authenticode-timestamp URL]]\n",
     "Makes an installer that upgrades an installation of release OLD to release NEW and\n"
     "reverts it again. A release tree holds program/ (the program directory's files) and,\n"
     "if the product has one, data/ (the data directory's files).\n"
     "\n"
     "  --old OLD                  the old release tree\n"
     "  --new NEW                  the new release tree\n"
     "  -o INSTALLER               the installer to write (signed: INSTALLER.minisig too)\n"
     "  --old-label TEXT           the old release's name (default: OLD's folder name)\n"
     "  --new-label TEXT           the new release's name (default: NEW's folder name)\n"
     "  --reference NAME           the program file whose checksum tells the releases\n"
     "                             apart; it must change (default: RAVLO.EXE)\n"
     "  --stub PATH                the installer program: upravlo for Linux, upravlo.exe\n"
     "                             for Windows; the installer is of the stub's kind\n"
     "                             (default: the upravlo beside mkupgrade)\n"
     "  --target linux|windows     the kind of installer: the stub is upravlo or\n"
     "                             upravlo.exe beside mkupgrade (with --stub: the stub\n"
     "                             must be of that kind)\n"
     "  --whole GLOB               carry the files GLOB matches whole, whatever their old\n"
     "                             content (files users edit); may be given again\n"
     "  --jobs N                   files diffed at a time, 1 to 256 (default: one a\n"
     "                             processor)\n"
     "  --quiet                    no progress and no summary (warnings still shown)\n"
     "  --coder dcl|zstd           how update data is compressed: PKWARE DCL implode,\n"
     "                             which every installer reads (default), or zstd\n"
     "                             (smaller, faster to apply; needs a stub of this\n"
     "                             release or later)\n"
     "  --sign SECRETKEY           sign with this minisign secret key\n"
     "  --sign-password-file FILE  the key's password is FILE's first line (default:\n"
     "                             asked on the terminal)\n"
     "  --authenticode-cert CERT   sign the finished Windows installer with Authenticode\n"
     "                             (osslsigncode): the certificate and its chain, PEM or DER\n"
     "  --authenticode-key KEY     the certificate's private key, PEM or DER\n"
     "  --authenticode-password-file FILE\n"
     "                             the key's password is FILE's first line (default: the\n"
     "                             environment variable MKUPGRADE_AUTHENTICODE_PASSWORD;\n"
     "                             never on the command line)\n"
     "  --authenticode-description TEXT\n"
     "                             the program's name that Windows shows\n"
     "  --authenticode-timestamp URL\n"
     "                             an RFC 3161 time-stamp server for the signature\n"
     "  -h, --help                 this help\n"
     "\n"
     "Warnings (exit code still 0) go to stderr, one line each: an unsigned or wrongly\n"
     "signed installer that installations of OLD will refuse, one that cannot revert\n"
     "because NEW's RAVLO.PUB lacks its key, a secret file others can read.\n"
     "A Windows installer refuses names Windows cannot hold: device names (CON, NUL,\n"
     "COM1, ... with any extension), a trailing dot or space, < > : \" | ? * \\, and\n"
     "two names that differ only in letter case.\n"
     "Exit codes: 0 built, 2 refused (one line naming the file and the reason; nothing\n"
     "written).\n"},
    {"inspect", "show what an installer carries and check every rule of its payload",
     "usage: mkupgrade inspect INSTALLER\n",
     "Shows what an installer carries (its kind, Linux or Windows; the releases, the files\n"
     "by folder, sizes, modes, the signature's key) and checks every rule of its payload\n"
     "(a Windows installer's names: Windows' rules too). Whether the signature\n"
     "holds needs the publisher's key: mkupgrade verify.\n"
     "\n"
     "  -h, --help  this help\n"
     "\n"
     "Exit codes: 0 sound, 1 unsound (each broken rule listed), 2 the file cannot be\n"
     "read or is no installer.\n"},
    {"verify", "check an installer's signatures against a publisher key",
     "usage: mkupgrade verify --key KEY.pub INSTALLER\n",
     "Checks the installer's embedded signature against the publisher's minisign public\n"
     "key and, when INSTALLER.minisig lies beside it, that detached signature too.\n"
     "\n"
     "  --key KEY.pub  the publisher's minisign public key\n"
     "  -h, --help     this help\n"
     "\n"
     "Exit codes: 0 every signature good, 1 unsigned or a bad signature, 2 a file cannot\n"
     "be read or the key is malformed.\n"},
    {"compress", "compress a file into a raw DCL implode stream",
     "usage: mkupgrade compress [--ascii] [--dict 1024|2048|4096] IN OUT\n",
     "Compresses IN into the raw PKWARE DCL implode stream OUT.\n"
     "\n"
     "  --ascii      code the literals for text (default: binary)\n"
     "  --dict SIZE  the dictionary: 1024, 2048 or 4096 bytes (default: 4096)\n"
     "  -h, --help   this help\n"
     "\n"
     "Exit codes: 0 done, 2 refused (OUT is left as it was).\n"},
    {"expand", "expand a raw DCL implode stream", "usage: mkupgrade expand IN OUT\n",
     "Expands the raw PKWARE DCL implode stream IN into OUT.\n"
     "\n"
     "  -h, --help  this help\n"
     "\n"
     "Exit codes: 0 done, 2 refused or a damaged stream (OUT is left as it was).\n"},
};

// A linear search for an exact, case-sensitive match on the name. It gives nullptr for an unknown
// command, which CommandUsage and CommandHelp turn into an empty text.
const CommandText* Find(const char* command) {
    for (const CommandText& c : kCommands)
        if (std::strcmp(c.name, command) == 0)
            return &c;
    return nullptr;
}

// Only these two exact spellings count: "--help=yes", "-help" or "-hv" are no request for help.
bool IsHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

} // namespace

// Built by joining string literals, so INSTALLER_VERSION must expand to a string literal, and the
// text is fixed when the program is compiled.
const char kMkupgradeVersion[] = "mkupgrade " INSTALLER_VERSION "\n";

// The pointer points into the static table, so the caller may keep it without copying.
const char* CommandUsage(const char* command) {
    const CommandText* c = Find(command);
    return c ? c->usage : "";
}

// The usage already ends with a newline, so the added "\n" leaves one blank line between it and
// the about text.
std::string CommandHelp(const char* command) {
    const CommandText* c = Find(command);
    return c ? std::string(c->usage) + "\n" + c->about : "";
}

// The first command's usage lines get "usage: " from the return below. Each later command's lines
// are indented by seven spaces, the width of "usage: ", so they line up under it.
std::string ShortUsage() {
    std::string text;
    // Pointer arithmetic skips the seven characters of "usage: ". For example, "usage: mkupgrade
    // inspect INSTALLER\n" is added as "       mkupgrade inspect INSTALLER\n" when it is not
    // first.
    for (const CommandText& c : kCommands)
        text += (text.empty() ? "" : "       ") + std::string(c.usage + std::strlen("usage: "));
    return "usage: " + text +
           "       mkupgrade COMMAND --help\n"
           "       mkupgrade --help | --version\n";
}

// Joins the summary list and every command's full help into one text.
std::string FullHelp() {
    std::string text = "mkupgrade " INSTALLER_VERSION
                       ": makes upravlo installers from two releases of Ravlo, checks them,\n"
                       "and compresses or expands raw DCL streams.\n"
                       "\n"
                       "usage: mkupgrade COMMAND [OPTION]... [FILE]...\n"
                       "       mkupgrade COMMAND --help   that command's help\n"
                       "       mkupgrade --help           this help\n"
                       "       mkupgrade --version        the version\n"
                       "\n"
                       "Commands:\n";
    // Each name is padded to ten columns after a two-space indent, so every summary starts in
    // column 13: "build" gets five spaces of padding, "compress" two.
    for (const CommandText& c : kCommands)
        text += "  " + std::string(c.name) + std::string(10 - std::strlen(c.name), ' ') +
                c.summary + "\n";
    // Each command's section is a header line naming it, then the same usage, blank line and about
    // text that CommandHelp gives.
    for (const CommandText& c : kCommands)
        text += "\nmkupgrade " + std::string(c.name) + "\n" + c.usage + "\n" + c.about;
    text += "\nExit codes of mkupgrade without a command: 0 help or version shown, 2 an unknown\n"
            "command or option (the usage on stderr).\n";
    return text;
}

// The scan starts at 1 because argv[0] is the command's name. A help flag anywhere counts, even
// after a file name, and no "--" ends the options.
bool AsksForHelp(int argc, char** argv, std::initializer_list<const char*> valueOptions) {
    for (int i = 1; i < argc; ++i) {
        if (IsHelp(argv[i]))
            return true;
        // An option that takes a value consumes the next argument, so "--key -h" names a key file
        // called -h instead of asking for help.
        for (const char* option : valueOptions)
            if (std::strcmp(argv[i], option) == 0) {
                // This step and the loop's own step together pass over the value. When the option
                // is the last argument, i reaches argc and the scan ends.
                ++i; // its value, whatever it spells
                // One match is enough, so the remaining option names are not compared.
                break;
            }
    }
    return false;
}

bool ShowHelpIfAsked(const char* command, int argc, char** argv,
                     std::initializer_list<const char*> valueOptions) {
    // Nothing is printed when no help was asked for, so the caller goes on parsing its arguments.
    if (!AsksForHelp(argc, argv, valueOptions))
        return false;
    // Help goes to stdout, unlike the usage a refused command line writes to stderr; CmdVerify
    // returns exit code 0 after it.
    std::fputs(CommandHelp(command).c_str(), stdout);
    return true;
}
