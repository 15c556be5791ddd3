// The publisher's signature check: an installation that carries its
// publisher's key (RAVLO.PUB, a minisign public key file, in the program
// directory) takes only an installer signed by that key. It runs when the
// wizard has the program directory and before identification reads any
// product file.
//
//   RAVLO.PUB absent            go on; the log says no key is named
//   RAVLO.PUB good, signature   go on; the log names the key id
//     by one of its keys holds  (RAVLO.PUB may hold several keys:
//                               installer/payload/minisign.h)
//   anything else               refused: an error box, nothing changed
//     (malformed or unreadable
//     key, unsigned installer,
//     another key, changed bytes)
//
// The signature checked is the one embedded in the installer file whose
// payload store the run uses (installer/payload/installer_signature.h).
#ifndef UPRAVLO_INSTALLER_SHELL_SIGNATURE_CHECK_H
#define UPRAVLO_INSTALLER_SHELL_SIGNATURE_CHECK_H

#include "platform/os2.h"

#define PUBLISHER_KEY_FILE "RAVLO.PUB"

// Outcomes of CheckPublisherSignature.
#define SIGNATURE_NO_KEY  0 // the installation names no publisher key: go on
#define SIGNATURE_GOOD    1 // signed by the installation's publisher key: go on
#define SIGNATURE_REFUSED 2 // not signed by that key: stop
#define SIGNATURE_BAD_KEY 3 // RAVLO.PUB is malformed or cannot be read: stop

// Checks the installer against lpProgramDir's publisher key. Writes its log
// line (also to stderr in a silent run) and, when it refuses, shows the error
// box; the result is one of SIGNATURE_*.
int CheckPublisherSignature(const char* lpProgramDir);

#endif
