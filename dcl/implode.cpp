// dcl_implode: the encoder of the PKWARE DCL implode format, for the builder.
//
// The format's codes are fixed, so the exact cost in bits of every literal and
// copy is known before anything is written. The encoder therefore parses by
// shortest path: for each position it finds the copies that the window offers
// (hash chains over 3-byte prefixes, the nearest 2-byte match within 256
// bytes), and a forward pass keeps, for each later position, the cheapest way
// to reach it; walking back from the end of a block gives the tokens. Runs of
// one byte value get matches of their own: a position inside a run stays out
// of the hash chains (else a long run of zeros, as in the XOR data of shifted
// code, fills the chains and hides the matches behind it); instead it is
// offered the copy at distance 1, the nearest earlier run of the same byte
// that is at least as long as what is left of its own, and the earlier runs
// of that byte that are followed by the same two bytes (chained by run end),
// so that the bytes after both runs are compared too. Given the same matches,
// this is never dearer than greedy or lazy matching, which it replaces: a far
// 3-byte copy that costs more than its three literals, or a copy that a
// literal and a longer copy beat, simply lose. A match of the longest copy's length is taken
// at once and starts a new block, which keeps long runs fast.
//
// Output is a function of the input and the two settings only.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"

namespace {

constexpr size_t kBlock = size_t(1) << 16; // positions per shortest-path block
// A match of the longest copy's length is taken at once: no parse can do
// better than one longest copy there. Shorter "nice" lengths (96 was tried)
// cut the search short where a longer match would follow: 2 % of the payload of
// an executable's XOR data; taking only full-length matches at once costs
// about 75 % more encoding time on such data and little on text.
constexpr int kNiceLength = dcl::kMaxCopy;
constexpr int kMaxChain = 128; // candidates tried per position
// Run ends tried per position inside a run. On the XOR data of the bench's
// 10 MB executable (7.1 MB, mostly zero runs with islands of changed bytes)
// 0 (only the nearest longer run) / 4 / 8 / 16 / 32 / 64 give 551.7 / 527.6 /
// 523.9 / 520.9 / 518.8 / 518.2 KB in 1.68 / 1.92 / 1.99 / 2.24 / 2.31 / 2.61 s;
// every position in the chains, searched to the end, gives 514.8 KB in 47 s.
constexpr int kMaxRunChain = 32;
constexpr int kDenseLengths = 128; // every copy length up to this one is weighed
constexpr int kGoodLength = 32;    // after a match this long ...
constexpr int kGoodChain = 16;     // ... at most this many more candidates
constexpr size_t kNone = std::numeric_limits<size_t>::max();
constexpr int kMaxHashBits = 15;  // 3-byte hash (smaller for small inputs)
constexpr size_t kMaxRing = 8192; // chain links kept; twice the largest window

// Appends bits to a byte vector, first bit lowest.
class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Writes the low n (<= 32) bits of v.
    void Put(uint32_t v, int n) {
        acc_ |= uint64_t(v) << count_;
        count_ += n;
        while (count_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    // Pads the last byte with zero bits.
    void Finish() {
        if (count_ > 0)
            out_.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        count_ = 0;
    }

  private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// The bit patterns and costs of every token under one coding and window.
class TokenCoder {
  public:
    TokenCoder(int coding, int dict_bits) : dict_bits_(dict_bits) {
        for (int b = 0; b < 256; ++b) {
            if (coding == CMP_BINARY) {
                lit_bits_[b] = uint32_t(b) << 1;
                lit_len_[b] = 9;
            } else {
                lit_bits_[b] = uint32_t(dcl::kLiteralCode.pattern[b]) << 1;
                lit_len_[b] = static_cast<uint8_t>(1 + dcl::kLiteralCode.len[b]);
            }
        }
        for (int s = 0; s < 16; ++s) {
            for (int x = 0; x < (1 << dcl::kLengthExtra[s]); ++x) {
                int len = dcl::kLengthBase[s] + x; // 2 .. 519
                int code_len = dcl::kLengthCode.len[s];
                len_bits_[len] =
                    1u | uint32_t(dcl::kLengthCode.pattern[s]) << 1 | uint32_t(x) << (1 + code_len);
                len_len_[len] = static_cast<uint8_t>(1 + code_len + dcl::kLengthExtra[s]);
            }
        }
    }

    uint32_t LiteralCost(uint8_t b) const { return lit_len_[b]; }
    uint32_t LengthCost(int len) const { return len_len_[len]; }
    // Bits of a copy's distance part (the distance must be in reach).
    uint32_t DistanceCost(int len, size_t dist) const {
        int low = len == 2 ? 2 : dict_bits_;
        return dcl::kDistanceCode.len[(dist - 1) >> low] + low;
    }

    void Literal(BitWriter& w, uint8_t b) const { w.Put(lit_bits_[b], lit_len_[b]); }
    void Copy(BitWriter& w, int len, size_t dist) const {
        w.Put(len_bits_[len], len_len_[len]);
        int low = len == 2 ? 2 : dict_bits_;
        size_t q = (dist - 1) >> low;
        w.Put(dcl::kDistanceCode.pattern[q], dcl::kDistanceCode.len[q]);
        w.Put(static_cast<uint32_t>((dist - 1) & ((size_t(1) << low) - 1)), low);
    }
    void End(BitWriter& w) const { w.Put(len_bits_[dcl::kEndCode], len_len_[dcl::kEndCode]); }

  private:
    int dict_bits_;
    uint32_t lit_bits_[256];
    uint8_t lit_len_[256];
    uint32_t len_bits_[dcl::kEndCode + 1] = {};
    uint8_t len_len_[dcl::kEndCode + 1] = {};
};

struct Match {
    int len;     // bytes
    size_t dist; // 1 .. window
};

// Finds, for a position, the nearest match of each length that the window
// offers. Every position must be inserted, in order, after it is searched.
// Inside a run of one byte value (a position whose byte repeats the one before
// and the two after it) only the run matches are offered besides the chains'.
class MatchFinder {
  public:
    MatchFinder(const uint8_t* data, size_t size, size_t window)
        : data_(data), size_(size), window_(window) {
        // tables in proportion to a small input: a ring as long as the input
        // never wraps, and few positions need few hash slots
        hash_bits_ = 8;
        while (hash_bits_ < kMaxHashBits && (size_t(1) << hash_bits_) < size)
            ++hash_bits_;
        ring_mask_ = std::min(kMaxRing, size_t(1) << hash_bits_) - 1;
        const bool all_pairs = size >= (size_t(1) << 16);
        pair_mask_ = all_pairs ? 0xffff : (size_t(1) << hash_bits_) - 1;
        head3_.assign(size_t(1) << hash_bits_, kNone);
        head2_.assign(pair_mask_ + 1, kNone);
        prev_.assign(ring_mask_ + 1, kNone);
        run_head_.assign(size_t(1) << hash_bits_, kNone);
        run_prev_.assign(ring_mask_ + 1, kNone);
        run_len_.assign(ring_mask_ + 1, 0);
    }

    void Insert(size_t p) {
        if (p > 0 && data_[p] != data_[p - 1]) {
            EndRun(p);
            run_start_ = p;
        }
        if (p + 1 >= size_)
            return;
        head2_[Pair(p)] = p;
        if (p + 2 >= size_ || InsideRun(p))
            return;
        size_t h = Hash3(p);
        prev_[p & ring_mask_] = head3_[h];
        head3_[h] = p;
    }

    // Fills m with matches at p of at most max_len bytes, longer and farther
    // one after the other; the nearest match for a length is the first entry
    // at least that long. Returns the count.
    int Find(size_t p, int max_len, Match* m) {
        int n = 0;
        if (max_len < dcl::kMinCopy)
            return 0;
        size_t c = head2_[Pair(p)];
        if (c != kNone && p - c <= dcl::kMaxNearDistance && data_[c] == data_[p] &&
            data_[c + 1] == data_[p + 1])
            m[n++] = {2, p - c};
        if (max_len < 3)
            return n;
        const int from_runs = RunMatches(p, max_len, m + n);
        if (from_runs > 0) {
            n += from_runs;
            if (m[n - from_runs].len >= max_len && m[n - from_runs].dist == 1)
                return Frontier(m, n); // nothing is nearer or longer
        }
        int best = 2;
        c = head3_[Hash3(p)];
        for (int tries = kMaxChain; c != kNone && p - c <= window_ && tries > 0; --tries) {
            if (data_[c + best] == data_[p + best]) {
                int len = Common(c, p, max_len);
                if (len > best) {
                    best = len;
                    m[n++] = {len, p - c};
                    if (len >= max_len || len >= kNiceLength)
                        break;
                    if (len >= kGoodLength && tries > kGoodChain)
                        tries = kGoodChain;
                }
            }
            c = prev_[c & ring_mask_];
        }
        return from_runs > 0 ? Frontier(m, n) : n;
    }

  private:
    // A run of one byte value that ended before the positions now searched.
    struct Run {
        size_t end; // one past its last byte
        size_t len;
    };

    // Whether p lies inside a run: its byte repeats the one before and the two
    // after it (p + 2 < size_).
    bool InsideRun(size_t p) const {
        return p > 0 && data_[p - 1] == data_[p] && data_[p] == data_[p + 1] &&
               data_[p] == data_[p + 2];
    }

    // The run [run_start_, e) has ended at e. Runs of 3 bytes or more are kept
    // per byte value, nearest last; a run hides every earlier one that is not
    // longer (those are farther and no better), so lengths fall towards the end.
    // Each such run is also chained by its value and the two bytes after it.
    void EndRun(size_t e) {
        const size_t len = e - run_start_;
        if (len < 3)
            return;
        std::vector<Run>& runs = runs_[data_[e - 1]];
        while (!runs.empty() && runs.back().len <= len)
            runs.pop_back();
        runs.push_back({e, len});
        if (e + 1 < size_) {
            const size_t h = RunHash(e);
            run_prev_[e & ring_mask_] = run_head_[h];
            run_len_[e & ring_mask_] = len;
            run_head_[h] = e;
        }
    }

    // Bytes of data_[p]'s value from p on (p + 2 < size_ and the three bytes
    // agree); a run is scanned once, by the first position searched in it.
    size_t RunLength(size_t p) {
        if (p < scan_start_ || p >= scan_end_) {
            size_t e = p + 1;
            while (e < size_ && data_[e] == data_[p])
                ++e;
            scan_start_ = p;
            scan_end_ = e;
        }
        return scan_end_ - p;
    }

    // The run matches at p (when 3 bytes of one value start there): distance 1
    // inside a run; the nearest earlier run of that value with at least as
    // many bytes left as p's run, aligned at the two runs' ends; and, aligned
    // the same way, the earlier runs that are followed by the same two bytes as
    // p's run, each kept when it reaches farther than those before it. (Sparse
    // data, zeros with small islands, matches best where the islands after two
    // runs agree too: a run-end's chain finds those that the hash chains, which
    // hold no positions inside runs, cannot offer.) Returns the count, at most
    // max_len + 2.
    int RunMatches(size_t p, int max_len, Match* m) {
        if (data_[p] != data_[p + 1] || data_[p] != data_[p + 2])
            return 0;
        const size_t r = RunLength(p);
        int n = 0;
        if (p > 0 && data_[p - 1] == data_[p]) {
            m[n++] = {static_cast<int>(std::min<size_t>(r, max_len)), 1};
            if (m[0].len >= max_len)
                return n; // nothing is nearer or longer
        }
        const std::vector<Run>& runs = runs_[data_[p]];
        auto it = std::partition_point(runs.begin(), runs.end(),
                                       [r](const Run& run) { return run.len >= r; });
        int best = n > 0 ? m[0].len : 0;
        if (it != runs.begin()) {
            const size_t c = (it - 1)->end - r;
            if (p - c <= window_) {
                m[n++] = {Common(c, p, max_len), p - c};
                best = std::max(best, m[n - 1].len);
            }
        }
        if (p + r + 1 >= size_ || static_cast<size_t>(max_len) <= r)
            return n; // the match cannot reach past the run
        size_t e = run_head_[RunHash(p + r)];
        for (int tries = kMaxRunChain; e != kNone && e > r && p - (e - r) <= window_ && tries > 0;
             --tries) {
            const size_t at = e & ring_mask_;
            if (run_len_[at] >= r && data_[e - 1] == data_[p] && data_[e] == data_[p + r]) {
                const size_t c = e - r;
                const int len = Common(c, p, max_len);
                if (len > best) {
                    best = len;
                    m[n++] = {len, p - c};
                    if (len >= max_len)
                        break;
                }
            }
            e = run_prev_[at];
        }
        return n;
    }

    // Orders matches by distance and keeps those longer than every nearer one.
    static int Frontier(Match* m, int n) {
        std::sort(m, m + n, [](const Match& a, const Match& b) {
            return a.dist < b.dist || (a.dist == b.dist && a.len > b.len);
        });
        int kept = 0;
        for (int k = 0; k < n; ++k)
            if (kept == 0 || m[k].len > m[kept - 1].len)
                m[kept++] = m[k];
        return kept;
    }

    // The byte pair at p, or (for a small input) a hash of it.
    size_t Pair(size_t p) const {
        size_t v = size_t(data_[p]) << 8 | data_[p + 1];
        return pair_mask_ == 0xffff ? v : ((v * 40503u) >> 4) & pair_mask_;
    }
    // A run that ends at e (e + 1 < size_): its value and the two bytes after it.
    size_t RunHash(size_t e) const {
        uint32_t v = uint32_t(data_[e - 1]) << 16 | uint32_t(data_[e]) << 8 | data_[e + 1];
        return ((v ^ 0x5bd1e995u) * 2654435761u) >> (32 - hash_bits_);
    }
    size_t Hash3(size_t p) const {
        uint32_t v = uint32_t(data_[p]) << 16 | uint32_t(data_[p + 1]) << 8 | data_[p + 2];
        return (v * 2654435761u) >> (32 - hash_bits_);
    }
    // Length of the common prefix of the bytes at a and b, up to max_len.
    int Common(size_t a, size_t b, int max_len) const {
        int len = 0;
        while (len + 8 <= max_len) {
            uint64_t x, y;
            std::memcpy(&x, data_ + a + len, 8);
            std::memcpy(&y, data_ + b + len, 8);
            if (x != y) {
                if constexpr (std::endian::native == std::endian::little)
                    return len + std::countr_zero(x ^ y) / 8;
                else
                    return len + std::countl_zero(x ^ y) / 8;
            }
            len += 8;
        }
        while (len < max_len && data_[a + len] == data_[b + len])
            ++len;
        return len;
    }

    const uint8_t* data_;
    size_t size_;
    size_t window_;
    std::vector<size_t> head3_;    // latest position of each 3-byte hash
    std::vector<size_t> head2_;    // latest position of each byte pair (or pair hash)
    std::vector<size_t> prev_;     // previous position with the same hash, by p & ring_mask_
    std::vector<Run> runs_[256];   // per byte value, see EndRun
    std::vector<size_t> run_head_; // latest run end of each RunHash
    std::vector<size_t> run_prev_; // previous run end with the same RunHash, by e & ring_mask_
    std::vector<size_t> run_len_;  // the length of the run that ends at e, by e & ring_mask_
    size_t run_start_ = 0;         // where the run of the last position inserted began
    size_t scan_start_ = 0, scan_end_ = 0; // the run RunLength scanned last
    int hash_bits_;
    size_t ring_mask_;
    size_t pair_mask_;
};

// One shortest-path step: how the cheapest way reaches a position.
struct Step {
    uint32_t cost; // bits from the block's start
    uint16_t len;  // 1: a literal; else a copy of len bytes
    uint16_t dist; // the copy's distance
};

class Imploder {
  public:
    Imploder(const uint8_t* data, size_t size, int coding, int dict_bits, std::vector<uint8_t>& out)
        : data_(data), size_(size), coder_(coding, dict_bits), writer_(out),
          finder_(data, size, size_t(64) << dict_bits), steps_(std::min(size, kBlock) + 1) {}

    void Run() {
        size_t s = 0;
        while (s < size_)
            s = Block(s);
        coder_.End(writer_);
        writer_.Finish();
    }

  private:
    // Parses from s to the block's end (or to a long match, which it writes
    // too), writes the tokens and returns where the next block starts.
    size_t Block(size_t s) {
        const size_t limit = std::min(size_, s + kBlock);
        steps_[0].cost = 0;
        size_t ready = 0;               // steps_[0, ready] are initialised
        Match m[2 * dcl::kMaxCopy + 4]; // the pair, the run matches, the chains'
        for (size_t i = s; i < limit; ++i) {
            const uint32_t base = steps_[i - s].cost;
            const int max_len = static_cast<int>(std::min<size_t>(dcl::kMaxCopy, limit - i));
            const int n = finder_.Find(i, max_len, m);
            if (n > 0 && m[n - 1].len >= kNiceLength) {
                Emit(s, i);
                coder_.Copy(writer_, m[n - 1].len, m[n - 1].dist);
                const size_t end = i + m[n - 1].len;
                for (size_t j = i; j < end; ++j)
                    finder_.Insert(j);
                return end;
            }
            finder_.Insert(i);
            for (size_t reach = i - s + std::max(max_len, 1); ready < reach;)
                steps_[++ready].cost = std::numeric_limits<uint32_t>::max();
            Relax(i - s + 1, base + coder_.LiteralCost(data_[i]), 1, 0);
            // a 2-byte copy only from within 256 bytes (the nearest match);
            // the distance part costs the same for every longer length
            if (n > 0 && m[0].dist <= dcl::kMaxNearDistance) {
                const int two = dcl::kMinCopy;
                Relax(i - s + two,
                      base + coder_.LengthCost(two) + coder_.DistanceCost(two, m[0].dist), two,
                      m[0].dist);
            }
            int len = 3;
            for (int k = 0; k < n; ++k) {
                const uint32_t dist_cost = coder_.DistanceCost(len, m[k].dist);
                for (; len <= m[k].len; ++len) {
                    // Past kDenseLengths only every 8th length and the longest:
                    // the next positions offer the lengths between (the same
                    // copy, one byte shorter each), and a long copy's every
                    // length would make the parse quadratic in the copy's length.
                    if (len > kDenseLengths && len != m[k].len && (len & 7) != 0)
                        continue;
                    const uint32_t cost = base + coder_.LengthCost(len) + dist_cost;
                    Relax(i - s + len, cost, len, m[k].dist);
                }
            }
        }
        Emit(s, limit);
        return limit;
    }

    void Relax(size_t k, uint32_t cost, int len, size_t dist) {
        if (cost < steps_[k].cost)
            steps_[k] = {cost, static_cast<uint16_t>(len), static_cast<uint16_t>(dist)};
    }

    // Writes the cheapest tokens from position s to position e.
    void Emit(size_t s, size_t e) {
        path_.clear();
        for (size_t k = e - s; k > 0; k -= steps_[k].len)
            path_.push_back(k);
        size_t p = s;
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            const Step& st = steps_[*it];
            if (st.len == 1)
                coder_.Literal(writer_, data_[p]);
            else
                coder_.Copy(writer_, st.len, st.dist);
            p += st.len;
        }
    }

    const uint8_t* data_;
    size_t size_;
    TokenCoder coder_;
    BitWriter writer_;
    MatchFinder finder_;
    std::vector<Step> steps_;  // steps_[k]: the cheapest way to position s + k
    std::vector<size_t> path_; // block offsets of the chosen tokens' ends
};

} // namespace

// The stream of an empty input (header and end code) is 4 bytes, which the
// decoder, like the old library, refuses as too short; such a stream gets one
// zero byte after the end code, where bytes are ignored.
std::vector<uint8_t> dcl_implode(const uint8_t* data, size_t size, int coding, int dict_bits) {
    std::vector<uint8_t> out;
    if ((coding != CMP_BINARY && coding != CMP_ASCII) || dict_bits < 4 || dict_bits > 6)
        return out;
    // Room for the longest stream this input can give (every byte a literal:
    // a flag bit and at most dcl::kLiteralBits), so the buffer never moves while it
    // grows: moving it would briefly hold both copies. Pages never written take
    // no memory.
    out.reserve(size / 8 * (1 + dcl::kLiteralBits) + 32);
    out.push_back(static_cast<uint8_t>(coding));
    out.push_back(static_cast<uint8_t>(dict_bits));
    Imploder(data, size, coding, dict_bits, out).Run();
    if (out.size() <= 4)
        out.push_back(0);
    return out;
}
