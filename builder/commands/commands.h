// builder/commands: mkupgrade's subcommands: build and inspect as library
// calls (BuildInstaller, InspectInstaller), and the command lines of build,
// inspect, verify, compress and expand. Uses every folder below it (tree,
// differ, signing, image); nothing below includes a header of this one.
//
// The subcommands of mkupgrade, each a main of its own: argv[0] is the subcommand.
// Exit codes: 0 done, 1 the installer is unsound (inspect) or its signature
// bad (verify), 2 input refused or unreadable.
#ifndef UPRAVLO_BUILDER_COMMANDS_COMMANDS_H
#define UPRAVLO_BUILDER_COMMANDS_COMMANDS_H

int CmdBuild(int argc, char** argv);
int CmdInspect(int argc, char** argv);
int CmdVerify(int argc, char** argv);
int CmdCompress(int argc, char** argv);
int CmdExpand(int argc, char** argv);

#endif
