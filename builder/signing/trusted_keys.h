// The publisher keys a release trusts, and what they mean for a build: an
// installation of a release that ships RAVLO.PUB in its program directory takes
// only an installer signed by a key that file holds. A build is warned when an
// installation of the old release would refuse the installer, or when the
// upgraded installation would refuse its revert:
//
//   old RAVLO.PUB   new RAVLO.PUB   installer         warning
//   -------------   -------------   ---------------   ---------------------------
//   keys            any             not signed        the old release refuses it
//   keys            any             key not in them   the old release refuses it
//   any             keys            not signed, or    it cannot revert its own
//                                   key not in them   upgrade
//   unusable        any             any               the old release refuses all
//   any             unusable        any               the new release refuses all
//
// A release without RAVLO.PUB checks no signature, so it gives no warning.
#ifndef UPRAVLO_BUILDER_SIGNING_TRUSTED_KEYS_H
#define UPRAVLO_BUILDER_SIGNING_TRUSTED_KEYS_H

#include <string>
#include <vector>

#include "installer/payload/minisign.h"

struct TrustedKeys {
    std::string path;                    // the release's program/RAVLO.PUB
    bool present = false;                // the release ships it
    bool usable = false;                 // present, readable and well-formed
    std::string why;                     // present but not usable: the reason
    std::vector<MinisignPublicKey> keys; // when usable: the keys it holds
};

// The keys the release tree at releaseTree trusts (its program/RAVLO.PUB, read
// as the installer reads it: a regular file, never a FIFO or a device).
TrustedKeys TrustedKeysOf(const std::string& releaseTree);

// True when keys holds key: the same key id and the same public key.
bool HoldsKey(const TrustedKeys& keys, const MinisignPublicKey& key);

// The warnings for a build from oldKeys to newKeys, signed by signingKey (null:
// not signed); one line each, without a prefix.
std::vector<std::string> PublisherKeyWarnings(const TrustedKeys& oldKeys,
                                              const TrustedKeys& newKeys,
                                              const MinisignPublicKey* signingKey);

#endif
