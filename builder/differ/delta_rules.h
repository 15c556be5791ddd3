// Checks one delta list against every rule of the payload format (the rules
// are listed in builder/differ/differ.h): the shape of each record, the equal copy
// gaps, the end positions written as 0, the tail runs, both end markers, and
// that the list covers exactly the old and the new file's sizes. Used by
// `mkupgrade inspect` on any installer and by the builder's own tests.
#ifndef UPRAVLO_BUILDER_DIFFER_DELTA_RULES_H
#define UPRAVLO_BUILDER_DIFFER_DELTA_RULES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each broken rule as one line of text (record numbers count from 1); empty
// when the list is sound. Stops at the first record whose layout cannot be
// followed any further.
std::vector<std::string> CheckDeltaRules(const uint8_t* data, size_t size, uint32_t totalDeltas,
                                         uint32_t oldSize, uint32_t newSize);

#endif
