// mkupgrade's help: one text per command (its usage, what it does, its options
// and exit codes), the whole program's help that lists them all, the short
// usage that a refused command line gets on stderr, and the version.
#ifndef UPRAVLO_BUILDER_COMMANDS_HELP_H
#define UPRAVLO_BUILDER_COMMANDS_HELP_H

#include <initializer_list>
#include <string>

// "mkupgrade vX.YY\n": the version of the installer it builds with.
extern const char kMkupgradeVersion[];

// The usage lines of a command ("usage: mkupgrade build ...\n"); "" for no
// such command.
const char* CommandUsage(const char* command);
// A command's whole help: its usage, then what it does, its options and its
// exit codes; "" for no such command.
std::string CommandHelp(const char* command);
// Every command's usage lines, and how to ask for help.
std::string ShortUsage();
// What mkupgrade --help prints: the commands, then each command's help.
std::string FullHelp();

// True when a command's arguments (argv[0] the command) ask for its help:
// "-h" or "--help" where an option may stand. The options in valueOptions take
// a value, which is skipped whatever it spells.
bool AsksForHelp(int argc, char** argv, std::initializer_list<const char*> valueOptions);
// When the arguments ask for help, prints command's help on stdout and is true.
bool ShowHelpIfAsked(const char* command, int argc, char** argv,
                     std::initializer_list<const char*> valueOptions);

#endif
