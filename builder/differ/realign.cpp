// Alignment in depth: see builder/differ/realign.h.
#include "builder/differ/realign.h"

namespace {

class Realigner {
  public:
    Realigner(const uint8_t* old, const uint8_t* neu, const RealignLimits& limits,
              std::vector<AlignedRun>* out)
        : old_(old), neu_(neu), limits_(limits), out_(out) {}

    // Aligns old[o0, o1) against new[n0, n1) at the given depth and appends the
    // runs in file order, each unaligned stretch pair between them aligned in turn.
    bool Stretch(size_t o0, size_t o1, size_t n0, size_t n1, int depth) {
        std::vector<AlignedRun> runs;
        if (!AlignFiles(old_ + o0, o1 - o0, neu_ + n0, n1 - n0, &runs, limits_.suffixIndexMax))
            return false;
        if (runs.empty())
            return true;       // a deeper level would see the same bytes
        size_t o = o0, n = n0; // where the last run appended ends
        for (const AlignedRun& sub : runs) {
            AlignedRun r{sub.newPos + n0, sub.oldPos + o0, sub.len};
            if (!Gap(o, r.oldPos, n, r.newPos, depth))
                return false;
            out_->push_back(r);
            o = r.oldPos + r.len;
            n = r.newPos + r.len;
        }
        return Gap(o, o1, n, n1, depth);
    }

  private:
    // An unaligned stretch pair left at `depth`: aligned one level deeper when
    // both sides are long enough and the depth allows.
    bool Gap(size_t o0, size_t o1, size_t n0, size_t n1, int depth) {
        if (depth >= limits_.maxDepth || o1 - o0 < limits_.minStretch ||
            n1 - n0 < limits_.minStretch)
            return true;
        return Stretch(o0, o1, n0, n1, depth + 1);
    }

    const uint8_t* old_;
    const uint8_t* neu_;
    const RealignLimits& limits_;
    std::vector<AlignedRun>* out_;
};

} // namespace

bool AlignFilesInDepth(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                       std::vector<AlignedRun>* runs, const RealignLimits& limits) {
    runs->clear();
    return Realigner(old, neu, limits, runs).Stretch(0, oldSize, 0, newSize, 0);
}
