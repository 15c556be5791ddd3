// Monotone alignment of two files: seed scan, heaviest forward chain, widening.
//
// 1. Seeds. The new file is scanned left to right as bsdiff does: at each place
//    the longest exact match in the old file is looked up, and a seed is taken
//    where that match beats the current diagonal (the last seed's old - new
//    offset) by more than 8 agreeing bytes. Each seed is then widened forward
//    up to the next seed as far as more than half of the bytes agree; its
//    weight is the number of agreeing bytes.
// 2. Chain. Seeds come in new-file order but may jump back and forth in the old
//    file, which a delta list cannot express. Of the chains whose stretches also
//    run forward in the old file, the one that leaves the fewest bytes to store
//    is kept: its agreeing bytes count for it, and every change of diagonal
//    against it, since that many bytes of one file have no partner (a longest
//    increasing subsequence with a cost on its steps, O(n log^2 n) by divide and
//    conquer over Fenwick trees of maxima).
// 3. Widening. Each kept seed is widened forward and backward again, now only
//    up to its kept neighbours, with a virtual seed at the start (diagonal 0)
//    and one at the end (the diagonal of the two file ends); where two widened
//    stretches would meet, the split point keeps the most agreeing bytes.
#include "builder/differ/alignment.h"

#include <algorithm>
#include <cstdint>

#include "builder/differ/sampled_index.h"
#include "builder/differ/suffix_index.h"

namespace {

struct Seed {
    size_t newPos;
    size_t oldPos;
    size_t len;    // exact match at the seed
    size_t reach;  // forward widening: bytes of the stretch
    size_t weight; // agreeing bytes in the stretch
};

// Finds the seeds in new-file order; stretches never overlap in the new file.
template <typename Index>
void FindSeeds(const Index& index, const uint8_t* old, size_t oldSize, const uint8_t* neu,
               size_t newSize, std::vector<Seed>* seeds) {
    auto agrees = [&](size_t n, int64_t offset) {
        int64_t o = static_cast<int64_t>(n) + offset;
        return o >= 0 && static_cast<size_t>(o) < oldSize && old[o] == neu[n];
    };
    size_t scan = 0, len = 0, pos = 0;
    int64_t lastOffset = 0;
    while (scan < newSize) {
        // oldScore counts the bytes of [scan, scsc) that agree on the current diagonal.
        size_t oldScore = 0;
        size_t scsc = scan += len;
        len = 0;
        while (scan < newSize) {
            if (scsc < scan)
                scsc = scan;
            // Where no seed can start (no match of kMinMatch bytes), the lookup is
            // skipped; such a place only moves the window on.
            len = index.MayMatch(neu + scan, newSize - scan)
                      ? index.LongestMatch(neu + scan, newSize - scan, &pos)
                      : 0;
            for (; scsc < scan + len; ++scsc)
                oldScore += agrees(scsc, lastOffset);
            if ((len == oldScore && len != 0) || len > oldScore + 8)
                break;
            // A long match that the current diagonal explains almost as well:
            // step over most of it rather than looking up every place in it.
            size_t step = len >= 256 ? len - 128 : 1;
            for (size_t i = 0; i < step && scan < newSize; ++i, ++scan)
                if (scsc > scan)
                    oldScore -= agrees(scan, lastOffset);
            len = 0;
        }
        if (scan < newSize && len != oldScore) {
            seeds->push_back({scan, pos, len, 0, 0});
            lastOffset = static_cast<int64_t>(pos) - static_cast<int64_t>(scan);
        }
    }
}

// Forward widening from (n, o), at most `bound` bytes: the length that
// maximises 2 * agreeing - length, and the agreeing bytes in it.
size_t WidenForward(const uint8_t* old, const uint8_t* neu, size_t n, size_t o, size_t bound,
                    size_t* agreeing) {
    int64_t s = 0, best = 0;
    size_t len = 0, bestAgree = 0;
    for (size_t i = 0; i < bound;) {
        s += old[o + i] == neu[n + i];
        ++i;
        if (s * 2 - static_cast<int64_t>(i) > best * 2 - static_cast<int64_t>(len)) {
            best = s;
            len = i;
            bestAgree = static_cast<size_t>(s);
        }
    }
    if (agreeing)
        *agreeing = bestAgree;
    return len;
}

// Backward widening from (n, o), exclusive, at most `bound` bytes.
size_t WidenBackward(const uint8_t* old, const uint8_t* neu, size_t n, size_t o, size_t bound) {
    int64_t s = 0, best = 0;
    size_t len = 0;
    for (size_t i = 1; i <= bound; ++i) {
        s += old[o - i] == neu[n - i];
        if (s * 2 - static_cast<int64_t>(i) > best * 2 - static_cast<int64_t>(len)) {
            best = s;
            len = i;
        }
    }
    return len;
}

// The chain's score. A stretch costs its disagreeing bytes; what lies between
// two kept stretches is stored whole, max(new gap, old gap) bytes. Summed over a
// chain that is a constant minus the agreeing bytes plus half of the diagonal
// changes |(old - new) after - (old - new) before|; in doubled units each seed
// scores 2 * weight and each change of diagonal costs its size.
struct ChainItem {
    int64_t diag;    // oldPos - newPos
    size_t oldStart; // stretch in the old file
    size_t oldEnd;
    int64_t gain; // 2 * weight
    int64_t in;   // best score of a chain that ends just before this seed
    size_t from;  // the seed before it in that chain, SIZE_MAX: the start
};

// Fenwick trees of maxima over the ranks of the diagonals, reset lazily.
class DiagMax {
  public:
    explicit DiagMax(size_t n) : value_(n + 1, kNone), from_(n + 1, SIZE_MAX), stamp_(n + 1, 0) {}
    void NewRound() { ++round_; }
    // Raise position `rank` (0-based) to v.
    void Raise(size_t rank, int64_t v, size_t from) {
        for (size_t k = rank + 1; k < value_.size(); k += k & (~k + 1))
            Put(k, v, from);
    }
    // Maximum over ranks 0..rank.
    int64_t Prefix(size_t rank, size_t* from) {
        int64_t best = kNone;
        *from = SIZE_MAX;
        for (size_t k = rank + 1; k > 0; k -= k & (~k + 1)) {
            if (stamp_[k] == round_ &&
                (value_[k] > best || (value_[k] == best && from_[k] < *from))) {
                best = value_[k];
                *from = from_[k];
            }
        }
        return best;
    }
    static constexpr int64_t kNone = INT64_MIN / 4;

  private:
    void Put(size_t k, int64_t v, size_t from) {
        if (stamp_[k] != round_) {
            stamp_[k] = round_;
            value_[k] = kNone;
            from_[k] = SIZE_MAX;
        }
        if (v > value_[k] || (v == value_[k] && from < from_[k])) {
            value_[k] = v;
            from_[k] = from;
        }
    }
    std::vector<int64_t> value_;
    std::vector<size_t> from_;
    std::vector<uint32_t> stamp_;
    uint32_t round_ = 1;
};

// Offline divide and conquer over the seeds in new-file order: the seeds of the
// left half, once final, offer themselves to those of the right half whose
// stretch starts in the old file at or after theirs ends; two trees over the
// diagonal ranks take the cases "diagonal at or below" and "above".
class ChainSolver {
  public:
    ChainSolver(std::vector<ChainItem>* items, const std::vector<size_t>* rank, size_t ranks)
        : items_(*items), rank_(*rank), below_(ranks), above_(ranks), ranks_(ranks) {}

    void Solve(size_t lo, size_t hi) { // [lo, hi)
        if (hi - lo == 1)
            return;
        size_t mid = lo + (hi - lo) / 2;
        Solve(lo, mid);
        Offer(lo, mid, hi);
        Solve(mid, hi);
    }

  private:
    void Offer(size_t lo, size_t mid, size_t hi) {
        std::vector<size_t> left, right;
        for (size_t i = lo; i < mid; ++i)
            left.push_back(i);
        for (size_t j = mid; j < hi; ++j)
            right.push_back(j);
        std::sort(left.begin(), left.end(), [&](size_t a, size_t b) {
            return items_[a].oldEnd < items_[b].oldEnd ||
                   (items_[a].oldEnd == items_[b].oldEnd && a < b);
        });
        std::sort(right.begin(), right.end(), [&](size_t a, size_t b) {
            return items_[a].oldStart < items_[b].oldStart ||
                   (items_[a].oldStart == items_[b].oldStart && a < b);
        });
        below_.NewRound();
        above_.NewRound();
        size_t next = 0;
        for (size_t j : right) {
            for (; next < left.size() && items_[left[next]].oldEnd <= items_[j].oldStart; ++next) {
                const ChainItem& a = items_[left[next]];
                int64_t score = a.in + a.gain;
                below_.Raise(rank_[left[next]], score + a.diag, left[next]);
                above_.Raise(ranks_ - 1 - rank_[left[next]], score - a.diag, left[next]);
            }
            ChainItem& b = items_[j];
            size_t from;
            int64_t v = below_.Prefix(rank_[j], &from);
            if (v != DiagMax::kNone && v - b.diag > b.in) {
                b.in = v - b.diag;
                b.from = from;
            }
            v = above_.Prefix(ranks_ - 1 - rank_[j], &from);
            if (v != DiagMax::kNone && v + b.diag > b.in) {
                b.in = v + b.diag;
                b.from = from;
            }
        }
    }

    std::vector<ChainItem>& items_;
    const std::vector<size_t>& rank_;
    DiagMax below_, above_;
    size_t ranks_;
};

// Indices of the best-scoring chain of seeds whose stretches run forward in the
// old file too (they already do in the new file); endDiag is the diagonal of
// the two file ends, where every chain closes.
std::vector<size_t> BestChain(const std::vector<Seed>& seeds, int64_t endDiag) {
    size_t n = seeds.size();
    if (n == 0)
        return {};
    std::vector<ChainItem> items(n);
    std::vector<int64_t> diags(n);
    for (size_t i = 0; i < n; ++i) {
        const Seed& s = seeds[i];
        int64_t diag = static_cast<int64_t>(s.oldPos) - static_cast<int64_t>(s.newPos);
        diags[i] = diag;
        // A chain that starts with this seed comes from diagonal 0.
        items[i] = {diag,
                    s.oldPos,
                    s.oldPos + s.len,
                    2 * static_cast<int64_t>(s.weight),
                    -(diag < 0 ? -diag : diag),
                    SIZE_MAX};
    }
    std::vector<int64_t> sorted(diags);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<size_t> rank(n);
    for (size_t i = 0; i < n; ++i)
        rank[i] = std::lower_bound(sorted.begin(), sorted.end(), diags[i]) - sorted.begin();
    ChainSolver solver(&items, &rank, sorted.size());
    solver.Solve(0, n);

    // The empty chain goes straight from diagonal 0 to the end's.
    int64_t best = -(endDiag < 0 ? -endDiag : endDiag);
    size_t last = SIZE_MAX;
    for (size_t j = 0; j < n; ++j) {
        int64_t d = endDiag - items[j].diag;
        int64_t score = items[j].in + items[j].gain - (d < 0 ? -d : d);
        if (score > best) {
            best = score;
            last = j;
        }
    }
    std::vector<size_t> chain;
    for (size_t j = last; j != SIZE_MAX; j = items[j].from)
        chain.push_back(j);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

bool AlignFiles(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                std::vector<AlignedRun>* runs, size_t suffixIndexMax) {
    runs->clear();
    if (oldSize == 0 || newSize == 0)
        return true;
    std::vector<Seed> seeds;
    if (oldSize <= suffixIndexMax) {
        SuffixIndex index(old, oldSize);
        if (!index.Ok())
            return false;
        FindSeeds(index, old, oldSize, neu, newSize, &seeds);
    } else {
        SampledIndex index(old, oldSize);
        if (!index.Ok())
            return false;
        FindSeeds(index, old, oldSize, neu, newSize, &seeds);
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        Seed& s = seeds[i];
        size_t nextNew = i + 1 < seeds.size() ? seeds[i + 1].newPos : newSize;
        size_t bound = std::min(nextNew - s.newPos, oldSize - s.oldPos);
        s.reach = WidenForward(old, neu, s.newPos, s.oldPos, bound, &s.weight);
    }

    // Kept seeds between the two virtual ones at the file ends.
    std::vector<Seed> kept;
    kept.push_back({0, 0, 0, 0, 0});
    int64_t endDiag = static_cast<int64_t>(oldSize) - static_cast<int64_t>(newSize);
    for (size_t i : BestChain(seeds, endDiag))
        kept.push_back(seeds[i]);
    kept.push_back({newSize, oldSize, 0, 0, 0});

    // fwd[i]: bytes kept seed i reaches forward; back[i]: backward.
    std::vector<size_t> fwd(kept.size(), 0), back(kept.size(), 0);
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
        const Seed& a = kept[i];
        const Seed& b = kept[i + 1];
        size_t gapNew = b.newPos - a.newPos, gapOld = b.oldPos - a.oldPos;
        size_t room = std::min(gapNew, gapOld);
        size_t lenf = WidenForward(old, neu, a.newPos, a.oldPos, room, nullptr);
        size_t lenb = WidenBackward(old, neu, b.newPos, b.oldPos, room);
        if (lenf + lenb > room) {
            // Both stretches claim the same bytes: give the contested ones to
            // whichever side agrees on more of them.
            size_t overlap = lenf + lenb - room;
            int64_t s = 0, best = 0;
            size_t lens = 0;
            for (size_t k = 0; k < overlap; ++k) {
                size_t fa = lenf - overlap + k, bb = lenb - k;
                s += neu[a.newPos + fa] == old[a.oldPos + fa];
                s -= neu[b.newPos - bb] == old[b.oldPos - bb];
                if (s > best) {
                    best = s;
                    lens = k + 1;
                }
            }
            lenf -= overlap - lens;
            lenb -= lens;
        }
        fwd[i] = lenf;
        back[i + 1] = lenb;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        size_t len = back[i] + fwd[i];
        if (len > 0)
            runs->push_back({kept[i].newPos - back[i], kept[i].oldPos - back[i], len});
    }
    return true;
}
